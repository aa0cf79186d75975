#pragma once
// Chip8Session: one executable instance of a prepared run. It owns the
// emulator booted from the ROM, the authoritative boot state, the frozen
// frame and step limits, the resolved key schedule and the prepared
// observation that decides what evidence execute produces.
//
// Lifecycle: a session is "fresh" after creation and reset; step() makes it
// "incremental"; execute() makes it "terminal" whatever its outcome, and so
// does a step that exhausts a budget, halts or fails. Only reset() leaves
// "terminal". execute() runs only from a fresh session whose machine is at
// the boot state, so every execution replays the same run. restore() takes
// an exact fresh session to the lifecycle its snapshot records; snapshot()
// changes nothing.
//
// Use from execute_prepared:
//
//   auto session = create_session(record, *contract.live_inputs);   // error: ValueError text
//   auto sink = lumivar::BudgetedSink::create(...);                  // built by the caller over
//                                                                    // the recorder and Python sinks
//   lumivar::Result<RunSummary> summary = session->execute(*sink, &cancellation);
//   then the caller calls sink->finish() for the evidence receipt, whether
//   execute succeeded or not; execute never emits the receipt itself.
//
// With a cancellation check, execute asks it every few thousand instructions
// and at frame boundaries; once it says stop, the run ends with
// kRunCancelledMessage and emits nothing more.
//
// On an error execute returns the message, the session is terminal and
// nothing further has been emitted: run_finished is missing from the stream,
// so the evidence receipt of a failed run reports it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chip8_bundle/contract/chip8_configuration.hpp"
#include "chip8_bundle/contract/key_schedule.hpp"
#include "chip8_bundle/contract/live_input_registry.hpp"
#include "chip8_bundle/contract/prepare_bundle_run.hpp"
#include "chip8_bundle/contract/session_creation_checks.hpp"
#include "chip8_bundle/emulator_session/cancellation.hpp"
#include "chip8_bundle/emulator_session/event_ledger.hpp"
#include "chip8_bundle/emulator_session/run_summary.hpp"
#include "chip8_bundle/emulator_session/session_lifecycle.hpp"
#include "chip8_bundle/session_snapshot/payload_capture.hpp"
#include "chip8_core/emulator/emulator.hpp"
#include "lumivar_core/emission/emission_sink.hpp"
#include "lumivar_core/error/error.hpp"
#include "lumivar_core/observation/prepared_observation.hpp"
#include "lumivar_core/run_identity/prepared_run.hpp"
#include "lumivar_core/schedule/execution_request.hpp"
#include "lumivar_core/value/artifact_identity.hpp"
#include "lumivar_core/value/byte_string.hpp"

namespace chip8::bundle {

class SessionEvidenceEmitter;
class StepEvidence;

class Chip8Session {
 public:
  // The session-creation checks, then the machine: booted from the ROM with
  // the preset's quirk flags and the effective seed, cycles per frame set,
  // step observation derived from the observation, boot state captured. The
  // first failure is the result (boot errors such as "ROM is empty" included).
  [[nodiscard]] static lumivar::Result<Chip8Session> create(lumivar::ByteView artifact,
                                                            const lumivar::PreparedRun& prepared_run,
                                                            const lumivar::ExecutionRequest& request,
                                                            const lumivar::PreparedObservation& observation,
                                                            const LiveInputRegistry& live_inputs);
  // The same with the request shared rather than copied: a request holds its
  // key schedule twice, so for a long schedule a copy per session is most of
  // the memory a run needs. The run-started record shares it in turn.
  [[nodiscard]] static lumivar::Result<Chip8Session> create(lumivar::ByteView artifact,
                                                            const lumivar::PreparedRun& prepared_run,
                                                            std::shared_ptr<const lumivar::ExecutionRequest> request,
                                                            const lumivar::PreparedObservation& observation,
                                                            const LiveInputRegistry& live_inputs);

  Chip8Session(Chip8Session&&) noexcept;
  Chip8Session& operator=(Chip8Session&&) noexcept;
  ~Chip8Session();

  // The session itself, for the host's type inspection.
  Chip8Session& identity() { return *this; }

  // The whole run with its evidence. `stream` receives every emission and
  // the capability outputs and receipts; it is normally a BudgetedSink. A refusal by the stream ends the run with
  // "emission sink rejected run data: {}". `cancellation`, when given, may
  // stop the run (see above).
  [[nodiscard]] lumivar::Result<RunSummary> execute(lumivar::EmissionSink& stream,
                                                    CancellationCheck* cancellation = nullptr);

  // Advances to the next frame boundary (or to the step limit), emitting nothing.
  [[nodiscard]] lumivar::Result<void> step();

  // Back to the boot state, with the frozen schedule and a new projection.
  [[nodiscard]] lumivar::Result<void> reset();

  // The session snapshot bytes, recording the current lifecycle. Leaves the
  // session as it is.
  [[nodiscard]] lumivar::Result<lumivar::ByteString> snapshot();

  // Brings an exact fresh session to the point a snapshot of an identical
  // session records: the run is replayed from the boot state with the
  // snapshot's schedule, and the snapshot is accepted only when the replay
  // reproduces its machine state, counters and metric evidence exactly. The
  // session then has the snapshot's lifecycle. On failure the session is
  // unchanged (except when the live keypad turns out to be unavailable after
  // the replayed machine has been taken over).
  [[nodiscard]] lumivar::Result<void> restore(lumivar::ByteView bytes);

  [[nodiscard]] SessionLifecycle lifecycle() const { return lifecycle_; }
  [[nodiscard]] const Chip8Emulator& emulator() const { return *emulator_; }
  [[nodiscard]] const std::string& run_id() const { return request_->run_id; }
  [[nodiscard]] const lumivar::ExecutionRequest& execution_request() const { return *request_; }
  [[nodiscard]] const lumivar::PreparedObservation& observation() const { return observation_; }
  // Digested when first asked for (snapshots ask): most sessions never are.
  [[nodiscard]] const lumivar::ArtifactIdentity& artifact_identity() const;
  [[nodiscard]] const Chip8MachineConfiguration& configuration() const { return configuration_; }
  [[nodiscard]] std::uint64_t effective_seed() const { return effective_seed_; }
  [[nodiscard]] std::uint64_t frame_limit() const { return frame_limit_; }
  [[nodiscard]] std::optional<std::uint64_t> step_limit() const { return step_limit_; }
  // The codec encoding of the booted machine, encoded when first asked for:
  // runs without snapshots never need it.
  [[nodiscard]] const std::vector<std::uint8_t>& boot_state() const;
  [[nodiscard]] const std::vector<ScheduledKeyInput>& frozen_schedule() const { return frozen_schedule_; }
  [[nodiscard]] const std::vector<ScheduledKeyInput>& active_schedule() const { return active_schedule_; }
  [[nodiscard]] std::uint64_t next_scheduled_input() const { return schedule_cursor_; }
  [[nodiscard]] std::uint32_t cycles_into_frame() const { return cycles_into_frame_; }
  [[nodiscard]] std::uint64_t next_sequence() const { return ledger_.next_sequence; }
  [[nodiscard]] bool event_projection_accumulator_active() const { return ledger_.projection_active; }
  [[nodiscard]] const std::shared_ptr<LiveKeypadState>& live_keypad() const { return live_keypad_; }
  // Whether a set step limit has been reached by the cycle counter.
  [[nodiscard]] bool step_limit_reached() const;

 private:
  Chip8Session() = default;

  // The machine booted for checked parameters, as create describes.
  [[nodiscard]] static lumivar::Result<Chip8Session> boot(lumivar::ByteView artifact, SessionParameters parameters,
                                                          std::shared_ptr<const lumivar::ExecutionRequest> request,
                                                          const lumivar::PreparedObservation& observation);
  friend lumivar::Result<Chip8Session> create_session(const PreparedRunRecord& record,
                                                      const LiveInputRegistry& live_inputs);
  friend lumivar::Result<Chip8Session> create_session(const std::shared_ptr<const PreparedRunRecord>& record,
                                                      const LiveInputRegistry& live_inputs);

  [[nodiscard]] lumivar::Result<RunSummary> run(SessionEvidenceEmitter& emitter, StepEvidence& step_evidence,
                                                CancellationPoll& poll);
  // The rest of the current frame one instruction at a time, each counted
  // into the partial frame: at most instruction_budget() instructions, each
  // preceded by `work` units counted on the poll and followed by
  // after_instruction(status), whose error ends the loop. Ends early after an
  // instruction that stops the machine and returns its status; otherwise the
  // timers tick when the frame is complete and the result is StepStatus::ok().
  // Both execute and step run instructions through it.
  template <class AfterInstruction>
  [[nodiscard]] lumivar::Result<StepStatus> run_instructions(CancellationPoll& poll, std::uint32_t work,
                                                             AfterInstruction&& after_instruction);
  // One unobserved frame without a step limit: run_frame, or for a frame longer
  // than the poll's interval the same cycles in parts with the poll in between.
  [[nodiscard]] lumivar::Result<FrameOutcome> run_plain_frame(CancellationPoll& poll);
  // The instructions of one step() call; any error leaves the session terminal.
  [[nodiscard]] lumivar::Result<void> step_frame();
  // Applies the live keypad and the schedule entries due at the start of the
  // frame about to run; `emitter` is null outside execute.
  [[nodiscard]] lumivar::Result<void> apply_frame_start_inputs(SessionEvidenceEmitter* emitter);
  [[nodiscard]] lumivar::Result<void> count_partial_cycle();
  // The budget of one per-instruction pass: the rest of the frame, bounded by
  // the step limit.
  [[nodiscard]] std::uint32_t instruction_budget() const;
  [[nodiscard]] bool at_boot_state() const;
  // The machine as booted. Most sessions run once from boot and never need
  // it, so it is made on first use (reset, snapshots, restore, the check of a
  // session that was reset or restored) by booting the artifact again:
  // booting is a function of the artifact, the quirks and the seed alone.
  [[nodiscard]] const MachineStateImage& boot_image() const;
  // Whether the every-N snapshot policy asks for a snapshot at the current
  // cycle count.
  [[nodiscard]] bool snapshot_due_at_cycle() const;
  [[nodiscard]] lumivar::Result<void> emit_snapshot(SessionEvidenceEmitter& emitter, SessionLifecycle recorded);
  // The session snapshot bytes recorded with the given lifecycle.
  [[nodiscard]] lumivar::Result<lumivar::ByteString> capture_snapshot_bytes(SessionLifecycle recorded);
  // What binds the session's snapshots to it, computed on first use.
  [[nodiscard]] lumivar::Result<const SnapshotIdentity*> snapshot_identity();
  // Restore's precondition: fresh, at the boot state with the frozen
  // schedule, and nothing emitted into an active projection.
  [[nodiscard]] bool exact_fresh() const;

  std::shared_ptr<const lumivar::ExecutionRequest> request_;  // never null
  lumivar::PreparedObservation observation_;
  mutable std::optional<lumivar::ArtifactIdentity> artifact_identity_;  // made by artifact_identity()
  Chip8MachineConfiguration configuration_;
  std::uint64_t effective_seed_ = 0;
  std::uint64_t frame_limit_ = 0;
  std::optional<std::uint64_t> step_limit_;
  // Held by pointer: the machine and its statistics are large and a session
  // moves out of create().
  std::unique_ptr<Chip8Emulator> emulator_;
  lumivar::ByteString artifact_;  // booted again by boot_image()
  std::uint16_t boot_pc_ = 0;
  mutable std::unique_ptr<const MachineStateImage> boot_image_;  // null until boot_image() makes it
  mutable std::vector<std::uint8_t> boot_state_;                 // empty until boot_state() encodes boot_image()
  std::vector<ScheduledKeyInput> frozen_schedule_;
  std::vector<ScheduledKeyInput> active_schedule_;
  std::uint64_t schedule_cursor_ = 0;
  std::uint32_t cycles_into_frame_ = 0;
  // The run's event projection is finished and dropped at the end of
  // execute; nothing reads its digest, so it is kept as a count, which is
  // what a restore's check of a fresh session looks at.
  EventLedger ledger_{lumivar::ProjectionDigest::kCountOnly};
  std::shared_ptr<LiveKeypadState> live_keypad_;
  SessionLifecycle lifecycle_ = SessionLifecycle::Fresh;
  std::optional<SnapshotIdentity> snapshot_identity_;
};

// A session of the record of a preparation. prepare_bundle_run checked the
// record's parts and made them agree, and a record is never changed
// afterwards, so only the session parameters are derived (their failures, such
// as a missing frame limit, are the result) before the machine is booted as
// Chip8Session::create boots it.
[[nodiscard]] lumivar::Result<Chip8Session> create_session(const PreparedRunRecord& record,
                                                           const LiveInputRegistry& live_inputs);
// The same sharing the record's request, which the record's owner keeps alive.
[[nodiscard]] lumivar::Result<Chip8Session> create_session(const std::shared_ptr<const PreparedRunRecord>& record,
                                                           const LiveInputRegistry& live_inputs);

}  // namespace chip8::bundle
