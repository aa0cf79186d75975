/*
 * Turns a live emulator, plus what identifies the session and where it stands, into snapshot text.
 * capture_session_snapshot first refuses an incremental snapshot of a halted machine. It then
 * derives the engine evidence digest from the two counters and fills every payload member,
 * encoding the machine through encode_machine. Only once the payload is complete does it digest it
 * and serialize the whole snapshot, because the digest covers every payload member.
 */
#include "chip8_bundle/session_snapshot/payload_capture.hpp"

#include <format>
#include <memory>
#include <utility>

#include "chip8_bundle/contract/machine_contract.hpp"
#include "chip8_core/state_codec/state_codec.hpp"

namespace chip8::bundle {

lumivar::ByteString encode_machine(const Chip8Emulator& emulator) {
  // `new` with the prvalue builds the image in place on the heap; make_unique
  // would take it through a temporary on the stack.
  const std::unique_ptr<const MachineStateImage> image(new MachineStateImage(emulator.capture_state()));
  return encode_state(*image);
}

lumivar::Result<std::string> capture_session_snapshot(const SnapshotIdentity& identity, const Chip8Emulator& emulator,
                                                      const SessionPosition& position, SessionLifecycle recorded) {
  // The refusal comes before any encoding work. Fresh and Terminal snapshots of a halted machine
  // pass this point.
  if (recorded == SessionLifecycle::Incremental && emulator.machine().halted) {
    return lumivar::fail("CHIP-8 incremental snapshot cannot contain a halted machine");
  }
  lumivar::Result<lumivar::ContentDigest> evidence =
      engine_evidence_digest(emulator.cycle_count(), emulator.frame_count());
  // The evidence error is forwarded unchanged, without the prefix that a payload digest failure
  // gets below.
  if (!evidence) return std::unexpected(std::move(evidence.error()));

  Chip8SessionSnapshot snapshot;
  snapshot.format = std::string(kSessionSnapshotFormat);
  snapshot.version = kSessionSnapshotFormatVersion;
  Chip8SessionSnapshotPayload& payload = snapshot.payload;
  payload.request_digest = identity.request_digest;
  payload.artifact = identity.artifact;
  payload.bundle_version = std::string(kBundleVersion);
  payload.machine_version = std::string(kMachineVersion);
  payload.emulator_version = std::string(kEmulatorVersion);
  payload.variant = identity.variant;
  payload.effective_seed = identity.effective_seed;
  payload.initial_state_digest = identity.initial_state_digest;
  payload.engine_state = encode_machine(emulator);
  payload.engine_cycle_count = emulator.cycle_count();
  payload.engine_frame_count = emulator.frame_count();
  payload.cycles_into_frame = position.cycles_into_frame;
  payload.engine_evidence = *evidence;
  // The span's entries are copied into the payload's vector, so the snapshot no longer refers to
  // the caller's schedule storage.
  payload.scheduled_inputs.assign(position.active_schedule.begin(), position.active_schedule.end());
  payload.next_scheduled_input = position.schedule_cursor;
  payload.event_projection_accumulator_active = position.accumulator_active;
  payload.next_sequence = position.next_sequence;
  payload.lifecycle = recorded;

  lumivar::Result<lumivar::ContentDigest> digest = snapshot_payload_digest(payload);
  if (!digest) {
    return lumivar::fail(std::format("CHIP-8 session snapshot serialization failed: {}", digest.error().message));
  }
  // The digest is set only after every payload member is final. Any member changed afterwards
  // would make check_snapshot_for_restore report a digest mismatch.
  snapshot.payload_digest = *digest;
  return snapshot_text(snapshot);
}

}  // namespace chip8::bundle
