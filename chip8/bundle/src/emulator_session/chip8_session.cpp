/*
 * Builds a CHIP-8 session from checked parameters and runs it either as one replayable execute or
 * frame by frame through step. create checks the request against the prepared run and observation.
 * create_session takes a prepared record as consistent and only derives parameters; both paths end
 * in boot, which starts the emulator and freezes the schedule. execute runs once from the boot
 * state: run loops over frames and applies scheduled and live key input at each frame start. It
 * runs instructions either in whole frames or one at a time when observed or step-limited, and
 * emits evidence, snapshots and a summary. lifecycle_ ties the modes together: stepping makes a
 * session Incremental, execute makes it Terminal, and only reset returns it to Fresh.
 */
#include "chip8_bundle/emulator_session/chip8_session.hpp"

#include <algorithm>
#include <format>
#include <limits>
#include <string>
#include <utility>

#include "chip8_bundle/contract/session_creation_checks.hpp"
#include "chip8_bundle/emulator_session/evidence_emitter.hpp"
#include "chip8_bundle/emulator_session/observation_mode.hpp"
#include "chip8_bundle/emulator_session/step_evidence.hpp"
#include "chip8_core/state_codec/state_codec.hpp"
#include "lumivar_core/digest/sha256.hpp"

namespace chip8::bundle {

namespace {

// The ceiling of cycles_into_frame_, a 32-bit count; the partial-frame paths fail rather than wrap
// past it.
constexpr std::uint32_t kMaxPartialCycles = std::numeric_limits<std::uint32_t>::max();

}  // namespace

Chip8Session::Chip8Session(Chip8Session&&) noexcept = default;
Chip8Session& Chip8Session::operator=(Chip8Session&&) noexcept = default;
Chip8Session::~Chip8Session() = default;

lumivar::Result<Chip8Session> Chip8Session::create(lumivar::ByteView artifact, const lumivar::PreparedRun& prepared_run,
                                                   const lumivar::ExecutionRequest& request,
                                                   const lumivar::PreparedObservation& observation,
                                                   const LiveInputRegistry& live_inputs) {
  // Puts a copy of the request under shared ownership and defers to the shared-pointer overload.
  return create(artifact, prepared_run, std::make_shared<const lumivar::ExecutionRequest>(request), observation,
                live_inputs);
}

lumivar::Result<Chip8Session> Chip8Session::create(lumivar::ByteView artifact, const lumivar::PreparedRun& prepared_run,
                                                   std::shared_ptr<const lumivar::ExecutionRequest> request,
                                                   const lumivar::PreparedObservation& observation,
                                                   const LiveInputRegistry& live_inputs) {
  // A null request is handled as fatal rather than returned as a Result error.
  if (!request) lumivar::fatal("CHIP-8 session created without an execution request");
  lumivar::Result<SessionParameters> parameters =
      check_session_creation(prepared_run, *request, observation, live_inputs);
  if (!parameters) return std::unexpected(parameters.error());
  return boot(artifact, std::move(*parameters), std::move(request), observation);
}

lumivar::Result<Chip8Session> Chip8Session::boot(lumivar::ByteView artifact, SessionParameters parameters,
                                                 std::shared_ptr<const lumivar::ExecutionRequest> request,
                                                 const lumivar::PreparedObservation& observation) {
  // The emulator is created first; if the ROM does not boot, none of the session is built.
  lumivar::Result<Chip8Emulator> emulator = Chip8Emulator::create_with_machine_seed(
      artifact, parameters.configuration.quirks, parameters.configuration.machine_seed);
  if (!emulator) return std::unexpected(emulator.error());

  Chip8Session session;
  session.emulator_ = std::make_unique<Chip8Emulator>(std::move(*emulator));
  session.emulator_->set_cycles_per_frame(parameters.configuration.cycles_per_frame);
  // The ROM bytes are kept so that boot_image and artifact_identity can work from them later.
  session.artifact_.assign(artifact.begin(), artifact.end());
  // The PC is recorded before any step so that run_started can report it.
  session.boot_pc_ = session.emulator_->machine().PC;
  session.emulator_->set_observing(observation_needed(observation.request));

  session.request_ = std::move(request);
  session.observation_ = observation;
  session.configuration_ = std::move(parameters.configuration);
  // The effective seed is read back from the emulator rather than taken from the configuration,
  // and boot_image reboots with it.
  session.effective_seed_ = session.emulator_->effective_seed();
  session.frame_limit_ = parameters.frame_limit;
  session.step_limit_ = parameters.step_limit;
  // The frozen schedule is what reset restores; the active copy is the one
  // apply_frame_start_inputs walks.
  session.frozen_schedule_ = std::move(parameters.schedule);
  session.active_schedule_ = session.frozen_schedule_;
  session.live_keypad_ = std::move(parameters.live_keypad);
  return session;
}

lumivar::Result<Chip8Session> create_session(const PreparedRunRecord& record, const LiveInputRegistry& live_inputs) {
  // Unlike create, this skips the request cross-checks: the record is taken as consistent and only
  // the parameters are derived.
  lumivar::Result<SessionParameters> parameters = session_parameters(record.prepared_run, live_inputs);
  if (!parameters) return std::unexpected(parameters.error());
  return Chip8Session::boot(record.artifact, std::move(*parameters),
                            std::make_shared<const lumivar::ExecutionRequest>(record.request),
                            record.prepared_observation);
}

lumivar::Result<Chip8Session> create_session(const std::shared_ptr<const PreparedRunRecord>& record,
                                             const LiveInputRegistry& live_inputs) {
  lumivar::Result<SessionParameters> parameters = session_parameters(record->prepared_run, live_inputs);
  if (!parameters) return std::unexpected(parameters.error());
  // Aliasing: the request lives as long as the record does.
  std::shared_ptr<const lumivar::ExecutionRequest> request(record, &record->request);
  return Chip8Session::boot(record->artifact, std::move(*parameters), std::move(request), record->prepared_observation);
}

// Always false without a step limit; with one, true once cycle_count reaches it.
bool Chip8Session::step_limit_reached() const { return step_limit_ && emulator_->cycle_count() >= *step_limit_; }

// Computed on first use and cached; artifact_ is assigned only in boot.
const lumivar::ArtifactIdentity& Chip8Session::artifact_identity() const {
  if (!artifact_identity_) {
    artifact_identity_ = lumivar::ArtifactIdentity{
        .byte_len = artifact_.size(), .digest = lumivar::ContentDigest::sha256(lumivar::sha256(artifact_))};
  }
  return *artifact_identity_;
}

const MachineStateImage& Chip8Session::boot_image() const {
  if (!boot_image_) {
    // Reboots the stored ROM with the effective seed, so reset and the boot-state comparison use
    // the freshly booted machine, not the current one.
    lumivar::Result<Chip8Machine> machine = chip8::boot(artifact_, configuration_.quirks, effective_seed_);
    if (!machine) lumivar::fatal("a CHIP-8 artifact that booted does not boot again: " + machine.error().message);
    boot_image_ = std::make_unique<const MachineStateImage>(capture_machine_state(*machine));
  }
  return *boot_image_;
}

const std::vector<std::uint8_t>& Chip8Session::boot_state() const {
  // Encoded lazily; an empty boot_state_ means it has not been encoded yet.
  if (boot_state_.empty()) boot_state_ = encode_state(boot_image());
  return boot_state_;
}

bool Chip8Session::at_boot_state() const {
  // Any cycle or frame already run rules out the boot state at once.
  if (emulator_->cycle_count() != 0 || emulator_->frame_count() != 0) return false;
  // Without a boot image the session was never reset or restored (both use
  // it), and while it is fresh it has neither stepped nor taken input: its
  // machine is the one booted.
  if (!boot_image_ && lifecycle_ == SessionLifecycle::Fresh) return true;
  // Equal images encode equally, so comparing the machine with the boot image
  // settles the usual case without capturing or encoding; images that differ
  // only in bytes the encoding writes canonically (unused key-wait fields)
  // are equal by their encodings.
  return machine_state_equals(emulator_->machine(), boot_image()) ||
         encode_state(emulator_->capture_state()) == boot_state();
}

std::uint32_t Chip8Session::instruction_budget() const {
  // The budget starts as what is left of the current frame: with 12 cycles per frame and 5 already
  // run, it is 7.
  const std::uint32_t per_frame = emulator_->cycles_per_frame();
  std::uint32_t budget = per_frame > cycles_into_frame_ ? per_frame - cycles_into_frame_ : 0;
  if (step_limit_) {
    const std::uint64_t cycles = emulator_->cycle_count();
    // The step limit can shrink it: with a limit of 100 and 98 cycles done, 2 remain, so the
    // budget becomes min(7, 2) = 2; at or past the limit it is 0.
    const std::uint64_t remaining = *step_limit_ > cycles ? *step_limit_ - cycles : 0;
    budget = static_cast<std::uint32_t>(std::min<std::uint64_t>({budget, remaining, kMaxPartialCycles}));
  }
  return budget;
}

lumivar::Result<void> Chip8Session::count_partial_cycle() {
  if (cycles_into_frame_ == kMaxPartialCycles) return lumivar::fail("CHIP-8 partial-frame counter overflow");
  ++cycles_into_frame_;
  return {};
}

lumivar::Result<void> Chip8Session::apply_frame_start_inputs(SessionEvidenceEmitter* emitter) {
  const std::uint64_t frame = emulator_->frame_count();
  if (live_keypad_) {
    // Publishes the frame number and reads the mask in one locked step.
    lumivar::Result<std::uint16_t> mask = live_keypad_->with_lock([frame](LiveKeypad& keypad) {
      keypad.frame = frame;
      return keypad.mask;
    });
    if (!mask) return std::unexpected(mask.error());
    // The live mask replaces the whole keypad mask, and this frame's scheduled entries are then
    // applied on top of it.
    emulator_->set_keypad_mask(*mask);
  }
  while (schedule_cursor_ < active_schedule_.size()) {
    const ScheduledKeyInput& entry = active_schedule_[schedule_cursor_];
    // The walk stops at the first entry for a later frame. An entry for an earlier frame means it
    // was passed over, and that is an error rather than a late press.
    if (entry.frame > frame) break;
    if (entry.frame < frame) {
      return lumivar::fail(std::format("CHIP-8 stimulus {} at frame {} was not applied before frame {}", entry.ordinal,
                                       entry.frame, frame));
    }
    const std::uint16_t before = emulator_->machine().keypad_mask;
    const std::uint16_t after = apply_key_input(before, entry);
    emulator_->set_keypad_mask(after);
    if (emitter != nullptr) {
      // Input evidence is emitted only during execute; step passes a null emitter.
      if (auto emitted = emitter->emit_input_applied(entry, frame, emulator_->cycle_count(), before, after); !emitted) {
        return emitted;
      }
    }
    ++schedule_cursor_;
  }
  return {};
}

bool Chip8Session::snapshot_due_at_cycle() const {
  const lumivar::SnapshotCapture& policy = observation_.request.snapshots.capture;
  // Cycle-based snapshots apply only to an EverySteps policy with a nonzero interval.
  if (policy.kind != lumivar::SnapshotCaptureKind::EverySteps || policy.every_steps == 0) return false;
  const std::uint64_t cycles = emulator_->cycle_count();
  // Cycle 0 is excluded; with every_steps 100, snapshots fall at cycles 100, 200 and so on.
  return cycles != 0 && cycles % policy.every_steps == 0;
}

lumivar::Result<void> Chip8Session::emit_snapshot(SessionEvidenceEmitter& emitter, SessionLifecycle recorded) {
  lumivar::Result<lumivar::ByteString> bytes = capture_snapshot_bytes(recorded);
  if (!bytes) return std::unexpected(bytes.error());
  return emitter.emit_snapshot(*emulator_, std::move(*bytes));
}

lumivar::Result<RunSummary> Chip8Session::execute(lumivar::EmissionSink& stream, CancellationCheck* cancellation) {
  SessionEvidenceEmitter emitter(stream, observation_, request_->run_id, ledger_);
  switch (lifecycle_) {
    case SessionLifecycle::Incremental:
      // Trying to execute after incremental use also consumes the session: it becomes Terminal and
      // needs a reset.
      lifecycle_ = SessionLifecycle::Terminal;
      return lumivar::fail("CHIP-8 session cannot execute after stepping, input, or snapshot restore; reset first");
    case SessionLifecycle::Terminal: return lumivar::fail("CHIP-8 execute() may only be attempted once; reset first");
    case SessionLifecycle::Fresh: break;
  }
  // Checked while the session is still fresh, which settles a session that
  // was never reset or restored without comparing machines.
  const bool at_boot = at_boot_state();
  // From here the session is Terminal whether the run succeeds or fails, so execute cannot be
  // retried without a reset.
  lifecycle_ = SessionLifecycle::Terminal;
  if (!at_boot) {
    return lumivar::fail(
        "replayable CHIP-8 execution must begin at the authoritative boot state; reset the session after stepping, "
        "restoring, or changing input");
  }
  // The frame phase, schedule position and ledger start over, so a replay after reset begins from
  // the same point.
  schedule_cursor_ = 0;
  cycles_into_frame_ = 0;
  ledger_.restart();
  StepEvidence step_evidence(observation_, configuration_.quirks);
  // A null cancellation makes the poll never ask, so an unchecked run makes no extra calls.
  CancellationPoll poll(cancellation);
  return run(emitter, step_evidence, poll);
}

template <class AfterInstruction>
lumivar::Result<StepStatus> Chip8Session::run_instructions(CancellationPoll& poll, std::uint32_t work,
                                                           AfterInstruction&& after_instruction) {
  // The budget is fixed before the loop, so one call never crosses a frame boundary or the step
  // limit.
  const std::uint32_t budget = instruction_budget();
  for (std::uint32_t i = 0; i < budget; ++i) {
    // The poll counts before each instruction, so a stop leaves that instruction unrun.
    if (auto polled = poll.count(work); !polled) return std::unexpected(polled.error());
    const StepStatus status = emulator_->step_once();
    if (auto counted = count_partial_cycle(); !counted) return std::unexpected(counted.error());
    if (auto after = after_instruction(status); !after) return std::unexpected(after.error());
    // A status that does not continue returns at once and skips the timer tick below, even if the
    // frame has just filled.
    if (!status.continues()) return status;
  }
  // Timers tick only when the frame is complete. A budget cut short by the step limit leaves
  // cycles_into_frame_ below per_frame and the frame open.
  if (cycles_into_frame_ == emulator_->cycles_per_frame()) {
    emulator_->tick_timers();
    cycles_into_frame_ = 0;
  }
  return StepStatus::ok();
}

lumivar::Result<FrameOutcome> Chip8Session::run_plain_frame(CancellationPoll& poll) {
  Chip8Emulator& emulator = *emulator_;
  const std::uint32_t per_frame = emulator.cycles_per_frame();
  // With 3 cycles per frame and 8,192 units still due, the frame runs whole and counts as 3 units.
  // With 100,000 cycles per frame, it is split into parts no longer than the remaining interval.
  if (per_frame <= poll.work_until_due()) {
    const FrameOutcome outcome = emulator.run_frame();
    if (outcome.completed()) {
      // An incomplete frame is returned without being counted; run then records its partial
      // cycles.
      if (auto polled = poll.count(per_frame); !polled) return std::unexpected(polled.error());
    }
    return outcome;
  }
  std::uint32_t done = 0;
  for (;;) {
    const std::uint32_t part = std::min(per_frame - done, poll.work_until_due());
    FrameOutcome outcome = emulator.run_cycles(part);
    // cycles_run is rewritten to the frame's running total, so the caller sees a frame-level count
    // as it would from run_frame.
    done += outcome.cycles_run;
    outcome.cycles_run = done;
    if (!outcome.completed()) return outcome;
    // On the split path the timers are ticked here, once the last part completes the frame.
    if (done == per_frame) emulator.tick_timers();
    // The poll is counted after the tick, so a stop at the frame's last part still leaves that
    // frame's timers applied.
    if (auto polled = poll.count(part); !polled) return std::unexpected(polled.error());
    if (done == per_frame) return outcome;
  }
}

lumivar::Result<RunSummary> Chip8Session::run(SessionEvidenceEmitter& emitter, StepEvidence& step_evidence,
                                              CancellationPoll& poll) {
  Chip8Emulator& emulator = *emulator_;
  // run_started is emitted before any input or instruction, so every stream begins with it.
  if (auto started = emitter.emit_run_started(request_, boot_pc_); !started) {
    return std::unexpected(started.error());
  }
  // Timeout stands unless the machine stops on its own or is found waiting for a key.
  Termination termination = Termination::Timeout;
  const std::uint32_t per_frame = emulator.cycles_per_frame();
  // Work weights: an observed instruction counts 32 units, and a frame boundary counts 512 when
  // observing or 64 when not.
  const std::uint32_t cycle_work = emulator.observing() ? kObservedCycleWork : 1;
  const std::uint32_t frame_work = emulator.observing() ? kObservedFrameBoundaryWork : kFrameBoundaryWork;

  // frames_started counts the frames this execute began.
  for (std::uint64_t frames_started = 0; frames_started < frame_limit_;) {
    // A step limit reached at a frame boundary ends the run before the next frame's inputs are
    // applied.
    if (step_limit_reached()) break;
    if (auto applied = apply_frame_start_inputs(&emitter); !applied) return std::unexpected(applied.error());
    ++frames_started;
    const std::uint64_t frames_before = emulator.frame_count();
    bool deferred_snapshot = false;

    // Step limits and observation need control after each instruction, so those runs step one
    // instruction at a time; other runs execute whole frames or parts of frames.
    if (step_limit_ || emulator.observing()) {
      const lumivar::Result<StepStatus> last =
          run_instructions(poll, cycle_work, [&](const StepStatus& status) -> lumivar::Result<void> {
            if (auto flushed = step_evidence.flush(emulator, emitter); !flushed) return flushed;
            // The snapshot of the run's last instruction follows its frame's
            // frame-completed evidence.
            if (status.continues() && cycles_into_frame_ == per_frame && frames_started == frame_limit_) {
              deferred_snapshot = true;
              return {};
            }
            if (!snapshot_due_at_cycle()) return {};
            return emit_snapshot(emitter,
                                 status.continues() ? SessionLifecycle::Incremental : SessionLifecycle::Terminal);
          });
      if (!last) return std::unexpected(last.error());
      if (!last->continues()) {
        termination = termination_of(*last);
        break;
      }
    } else {
      const lumivar::Result<FrameOutcome> ran = run_plain_frame(poll);
      if (!ran) return std::unexpected(ran.error());
      const FrameOutcome& outcome = *ran;
      if (!outcome.completed()) {
        // The sum must not pass the 32-bit ceiling; the test is written as a subtraction so the
        // test itself cannot overflow.
        if (outcome.cycles_run > kMaxPartialCycles - cycles_into_frame_) {
          return lumivar::fail("CHIP-8 partial-frame counter overflow");
        }
        // The partial cycles are kept so the frame phase shows where the machine stopped inside
        // the frame.
        cycles_into_frame_ += outcome.cycles_run;
        termination = termination_of(outcome.status);
        break;
      }
      cycles_into_frame_ = 0;
    }

    // A frame that the step limit cut short, with no frame counted, gets no frame evidence.
    if (step_limit_reached() && emulator.frame_count() == frames_before) break;
    if (emulator.observing()) {
      // Timer ticks are collected and emitted only when observing.
      const std::vector<TimerTick> ticks = emulator.take_timer_ticks();
      if (auto emitted = emitter.emit_frame_ticks(ticks, emulator.machine()); !emitted) {
        return std::unexpected(emitted.error());
      }
    }
    if (auto emitted = emitter.emit_frame_completed(emulator); !emitted) return std::unexpected(emitted.error());
    if (deferred_snapshot && snapshot_due_at_cycle()) {
      if (auto taken = emit_snapshot(emitter, SessionLifecycle::Terminal); !taken) {
        return std::unexpected(taken.error());
      }
    }
    // Frame-boundary work is counted after the frame's evidence, so a stop here falls between
    // frames.
    if (auto polled = poll.count(frame_work); !polled) return std::unexpected(polled.error());
  }

  // A run that used up its frames while the machine waits for a key reports WaitingForInput
  // instead of Timeout, unless the step limit ended it.
  if (termination == Termination::Timeout && !step_limit_reached() &&
      emulator.machine().key_wait.phase != KeyWait::Phase::None) {
    termination = Termination::WaitingForInput;
  }
  // A Final policy takes one snapshot after the loop, whatever ended the run.
  if (observation_.request.snapshots.capture.kind == lumivar::SnapshotCaptureKind::Final) {
    if (auto taken = emit_snapshot(emitter, SessionLifecycle::Terminal); !taken) {
      return std::unexpected(taken.error());
    }
  }
  if (auto emitted = emitter.emit_terminal_event(termination, emulator); !emitted) {
    return std::unexpected(emitted.error());
  }

  RunSummary summary;
  summary.common.cycles = emulator.cycle_count();
  summary.common.frames = emulator.frame_count();
  summary.common.termination = std::string(spelling(termination));
  // boot_success describes the machine's own outcome, so it is decided before
  // the step limit replaces the termination text.
  summary.common.boot_success = emulator.cycle_count() != 0 && termination != Termination::InvalidOpcode;
  // For example, a run that reaches a step limit of 500 reports kStepLimitTermination even when
  // the loop's termination was Timeout.
  if (step_limit_reached()) summary.common.termination = std::string(kStepLimitTermination);

  if (auto emitted = emitter.emit_native_evidence(emulator); !emitted) return std::unexpected(emitted.error());
  emitter.deliver_capabilities();
  (void)ledger_.finish_projection();
  // run_finished is the last emission and appears only on success; any earlier failure returns
  // without it, as the cancellation test checks.
  if (auto finished = emitter.emit_run_finished(summary); !finished) return std::unexpected(finished.error());
  return summary;
}

lumivar::Result<void> Chip8Session::step() {
  // Stepping is refused once the session is Terminal and also at the frame limit; the frame-limit
  // refusal leaves lifecycle_ unchanged.
  if (lifecycle_ == SessionLifecycle::Terminal)
    return lumivar::fail("CHIP-8 session is terminal; reset before stepping");
  if (emulator_->frame_count() >= frame_limit_) {
    return lumivar::fail(std::format("CHIP-8 session reached frozen frame budget {}", frame_limit_));
  }
  // Every step attempt that gets this far marks the session Incremental, which makes a later
  // execute fail until reset.
  lifecycle_ = SessionLifecycle::Incremental;
  // At the step limit the call succeeds without running anything and the session becomes Terminal.
  if (step_limit_reached()) {
    lifecycle_ = SessionLifecycle::Terminal;
    return {};
  }
  lumivar::Result<void> stepped = step_frame();
  // Nothing takes the observation records of steps run here: drop them so
  // they do not pile up across calls.
  emulator_->set_observing(emulator_->observing());
  // A failed step leaves the session Terminal.
  if (!stepped) lifecycle_ = SessionLifecycle::Terminal;
  return stepped;
}

lumivar::Result<void> Chip8Session::step_frame() {
  // Inputs are applied only at the start of a frame; a step that resumes a partial frame skips
  // them.
  if (cycles_into_frame_ == 0) {
    if (auto applied = apply_frame_start_inputs(nullptr); !applied) return applied;
  }
  const std::uint32_t per_frame = emulator_->cycles_per_frame();
  if (cycles_into_frame_ > per_frame) return lumivar::fail("CHIP-8 partial-frame phase exceeds cycles_per_frame");
  // Stepping is never cancelled: this poll has no check.
  CancellationPoll unchecked(nullptr);
  const lumivar::Result<StepStatus> last =
      run_instructions(unchecked, 1, [](const StepStatus&) -> lumivar::Result<void> { return {}; });
  if (!last) return std::unexpected(last.error());
  // A halt ends the session without an error; any other stop is returned as an error with the
  // status text.
  if (last->kind == StepStatus::Kind::Halted) {
    lifecycle_ = SessionLifecycle::Terminal;
    return {};
  }
  if (!last->continues()) return lumivar::fail(std::format("step_frame error: {}", step_status_debug_text(*last)));
  // After a successful step, reaching the frame limit or the step limit makes the session
  // Terminal.
  if (emulator_->frame_count() >= frame_limit_ || step_limit_reached()) lifecycle_ = SessionLifecycle::Terminal;
  return {};
}

lumivar::Result<void> Chip8Session::reset() {
  // The machine returns to the cached boot image; the ROM is rebooted at most once, when that
  // image is first built.
  emulator_->reset(boot_image());
  if (live_keypad_) {
    // The live keypad is cleared under its lock, so its mask and frame from before the reset do
    // not carry into the next run.
    if (auto cleared = live_keypad_->with_lock([](LiveKeypad& keypad) { keypad = LiveKeypad{}; }); !cleared) {
      return cleared;
    }
  }
  // Observation is set again from the observation request, as boot set it.
  emulator_->set_observing(observation_needed(observation_.request));
  // The active schedule is restored from the frozen copy and walked again from its start.
  active_schedule_ = frozen_schedule_;
  schedule_cursor_ = 0;
  cycles_into_frame_ = 0;
  ledger_.restart();
  lifecycle_ = SessionLifecycle::Fresh;
  return {};
}

}  // namespace chip8::bundle
