/*
 * Rebuilds the state a snapshot claims by replaying the run from boot. replay_snapshot copies the
 * session's emulator and resets it to the boot image. It then alternates between applying due
 * schedule entries and running whole frames, and finishes with the partial frame's single steps.
 * verify_replay compares the resulting cursor, counters, encoded machine and metric evidence with
 * the payload. One cursor is threaded through every apply call, so each entry is consumed once and
 * in order.
 */
#include "chip8_bundle/emulator_session/snapshot_replay.hpp"

#include <format>
#include <string>
#include <utility>

#include "chip8_bundle/contract/key_schedule.hpp"
#include "chip8_bundle/emulator_session/run_summary.hpp"
#include "chip8_bundle/session_snapshot/payload_capture.hpp"

namespace chip8::bundle {

namespace {

// Applies the saved entries due at the start of `frame`, as a session does at
// a frame boundary, up to the saved cursor.
lumivar::Result<void> apply_due_entries(Chip8Emulator& emulator, const Chip8SessionSnapshotPayload& payload,
                                        std::uint64_t frame, std::uint64_t& cursor) {
  // Entries at or past the saved cursor stay unapplied even when they are due. An entry below the
  // cursor whose frame has already passed means the schedule and the phase disagree.
  while (cursor < payload.next_scheduled_input) {
    const ScheduledKeyInput& entry = payload.scheduled_inputs[cursor];
    // Example: at frame 2 with the cursor on an entry for frame 3, the loop stops and that entry
    // waits for the frame 3 boundary.
    if (entry.frame > frame) break;
    if (entry.frame < frame) return lumivar::fail("CHIP-8 snapshot replay missed a consumed stimulus boundary");
    // Each entry updates the current keypad mask through apply_key_input, so entries for the same
    // frame take effect in schedule order.
    emulator.set_keypad_mask(apply_key_input(emulator.machine().keypad_mask, entry));
    ++cursor;
  }
  return {};
}

// The instructions of the partial frame: the last one may halt or fault (the
// run ended there), an earlier one may not.
lumivar::Result<void> replay_partial_frame(Chip8Emulator& emulator, std::uint32_t instructions) {
  // Example: with cycles_into_frame 3, steps 1 and 2 must continue and step 3 may end the run;
  // with 0 the loop does nothing.
  for (std::uint32_t step = 1; step <= instructions; ++step) {
    const StepStatus status = emulator.step_once();
    if (status.continues()) continue;
    if (step != instructions) {
      return lumivar::fail(std::format("CHIP-8 snapshot replay terminated before partial step {}: {}", step,
                                       step_status_debug_text(status)));
    }
    // Every status kind is accepted on the last step; the fail below is reached only for a value
    // outside the enumerators.
    switch (status.kind) {
      case StepStatus::Kind::Ok:
      case StepStatus::Kind::WaitingForKey:
      case StepStatus::Kind::Halted:
      case StepStatus::Kind::InvalidOpcode:
      case StepStatus::Kind::StackOverflow:
      case StepStatus::Kind::StackUnderflow:
      case StepStatus::Kind::MemoryFault: return {};
    }
    return lumivar::fail(std::format("unsupported CHIP-8 snapshot replay step result {}", status.code()));
  }
  return {};
}

}  // namespace

lumivar::Result<SnapshotReplay> replay_snapshot(const Chip8Emulator& session_emulator,
                                                const MachineStateImage& boot_image,
                                                const Chip8SessionSnapshotPayload& payload) {
  SnapshotReplay replay;
  replay.emulator = std::make_unique<Chip8Emulator>(session_emulator);
  Chip8Emulator& emulator = *replay.emulator;
  // Observation is off during the replay whatever the session's setting; the caller decides it
  // afterwards.
  emulator.set_observing(false);
  emulator.reset(boot_image);

  const std::uint64_t frames = payload.engine_frame_count;
  for (std::uint64_t frame = 0; frame < frames; ++frame) {
    if (auto applied = apply_due_entries(emulator, payload, frame, replay.schedule_cursor); !applied) {
      return std::unexpected(std::move(applied.error()));
    }
    const FrameOutcome outcome = emulator.run_frame();
    if (!outcome.completed()) {
      return lumivar::fail(std::format("CHIP-8 snapshot replay terminated before completed frame {}: {}", frame,
                                       step_status_debug_text(outcome.status)));
    }
  }
  // Entries due at the start of the partial frame are applied before its instructions, as at a
  // real frame boundary, even when cycles_into_frame is 0.
  if (auto applied = apply_due_entries(emulator, payload, frames, replay.schedule_cursor); !applied) {
    return std::unexpected(std::move(applied.error()));
  }
  if (auto partial = replay_partial_frame(emulator, payload.cycles_into_frame); !partial) {
    return std::unexpected(std::move(partial.error()));
  }
  return replay;
}

lumivar::Result<void> verify_replay(const SnapshotReplay& replay, const Chip8SessionSnapshotPayload& payload) {
  const Chip8Emulator& emulator = *replay.emulator;
  if (replay.schedule_cursor != payload.next_scheduled_input) {
    return lumivar::fail("CHIP-8 snapshot replay did not consume the saved schedule cursor");
  }
  if (emulator.cycle_count() != payload.engine_cycle_count || emulator.frame_count() != payload.engine_frame_count) {
    return lumivar::fail("CHIP-8 snapshot replay produced different engine counters");
  }
  if (encode_machine(emulator) != payload.engine_state) {
    return lumivar::fail("CHIP-8 snapshot replay produced different machine state");
  }
  lumivar::Result<lumivar::ContentDigest> evidence =
      engine_evidence_digest(emulator.cycle_count(), emulator.frame_count());
  if (!evidence) return std::unexpected(std::move(evidence.error()));
  if (*evidence != payload.engine_evidence) {
    return lumivar::fail("CHIP-8 snapshot replay produced different metric evidence");
  }
  if (payload.lifecycle == SessionLifecycle::Incremental && emulator.machine().halted) {
    return lumivar::fail("CHIP-8 incremental snapshot contains a halted machine");
  }
  return {};
}

}  // namespace chip8::bundle
