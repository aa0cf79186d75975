/*
 * Restores a session from snapshot bytes. Only an exact fresh session may restore. The bytes are
 * parsed and checked against this session's identity, boot state, frozen schedule and limits. The
 * recorded run is then replayed from boot and verified, and only after that is the session state
 * replaced. A failure before the emulator is swapped in leaves the session as it was.
 */
#include "chip8_bundle/emulator_session/chip8_session.hpp"

#include <utility>

#include "chip8_bundle/emulator_session/observation_mode.hpp"
#include "chip8_bundle/emulator_session/snapshot_replay.hpp"
#include "chip8_bundle/session_snapshot/restore_checks.hpp"

namespace chip8::bundle {

// A Fresh lifecycle alone is not enough: the cursor, phase, event ledger, schedule and machine
// must all still be at their boot values.
bool Chip8Session::exact_fresh() const {
  return lifecycle_ == SessionLifecycle::Fresh && schedule_cursor_ == 0 && cycles_into_frame_ == 0 &&
         ledger_.next_sequence == 0 && ledger_.projection_active && ledger_.projection.event_count() == 0 &&
         active_schedule_ == frozen_schedule_ && at_boot_state();
}

lumivar::Result<void> Chip8Session::restore(lumivar::ByteView bytes) {
  if (!exact_fresh()) {
    return lumivar::fail("CHIP-8 snapshot restore requires an exact fresh session; reset before restoring");
  }
  lumivar::Result<Chip8SessionSnapshot> snapshot = read_snapshot_for_restore(bytes);
  if (!snapshot) return std::unexpected(std::move(snapshot.error()));
  lumivar::Result<const SnapshotIdentity*> identity = snapshot_identity();
  if (!identity) return std::unexpected(std::move(identity.error()));
  const RestoreTarget target{
      .identity = **identity,
      .boot_state = boot_state(),
      .frozen_schedule = frozen_schedule_,
      .frame_limit = frame_limit_,
      .step_limit = step_limit_,
      .cycles_per_frame = emulator_->cycles_per_frame(),
  };
  if (auto checked = check_snapshot_for_restore(*snapshot, target); !checked) return checked;

  Chip8SessionSnapshotPayload& payload = snapshot->payload;
  lumivar::Result<SnapshotReplay> replay = replay_snapshot(*emulator_, boot_image(), payload);
  if (!replay) return std::unexpected(std::move(replay.error()));
  if (auto verified = verify_replay(*replay, payload); !verified) return verified;

  emulator_ = std::move(replay->emulator);
  // The replay ran unobserved, so observation is set back to what this session's request needs.
  emulator_->set_observing(observation_needed(observation_.request));
  // A shared live keypad is given the restored mask and frame count, so live input continues from
  // the restored point.
  if (live_keypad_) {
    const std::uint16_t mask = emulator_->machine().keypad_mask;
    const std::uint64_t frame = emulator_->frame_count();
    if (auto updated = live_keypad_->with_lock([mask, frame](LiveKeypad& keypad) {
          keypad.mask = mask;
          keypad.frame = frame;
        });
        !updated) {
      return updated;
    }
  }
  active_schedule_ = std::move(payload.scheduled_inputs);
  schedule_cursor_ = payload.next_scheduled_input;
  cycles_into_frame_ = payload.cycles_into_frame;
  // The ledger is restarted before its saved flag and sequence are set, so later sequences
  // continue from the snapshot's.
  ledger_.restart();
  ledger_.projection_active = payload.event_projection_accumulator_active;
  ledger_.next_sequence = payload.next_sequence;
  lifecycle_ = payload.lifecycle;
  return {};
}

}  // namespace chip8::bundle
