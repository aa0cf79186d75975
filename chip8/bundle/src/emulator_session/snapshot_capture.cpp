/*
 * Captures session snapshots: snapshot_identity builds the run's identity once and caches it, and
 * capture_snapshot_bytes combines that identity with the emulator and the session's schedule,
 * frame phase and event ledger position, recording the lifecycle it is given. snapshot records the
 * session's current lifecycle.
 */
#include "chip8_bundle/emulator_session/chip8_session.hpp"

#include <format>
#include <utility>

#include "chip8_bundle/contract/execution_request_digest.hpp"
#include "lumivar_core/digest/sha256.hpp"

namespace chip8::bundle {

lumivar::Result<const SnapshotIdentity*> Chip8Session::snapshot_identity() {
  if (!snapshot_identity_) {
    // The request digest hashes the whole request and the initial state digest
    // the whole boot image; neither changes over the session's life, so
    // sessions that snapshot often compute them once.
    lumivar::Result<lumivar::ContentDigest> request_digest = execution_request_digest(*request_);
    if (!request_digest) return std::unexpected(std::move(request_digest.error()));
    snapshot_identity_ = SnapshotIdentity{
        .request_digest = *request_digest,
        .artifact = artifact_identity(),
        .variant = configuration_.preset_name,
        .effective_seed = effective_seed_,
        .initial_state_digest = lumivar::ContentDigest::sha256(lumivar::sha256(boot_state())),
    };
  }
  // The pointer refers to the session's own cache, so it is valid only as long as the session.
  return &*snapshot_identity_;
}

lumivar::Result<lumivar::ByteString> Chip8Session::capture_snapshot_bytes(SessionLifecycle recorded) {
  lumivar::Result<const SnapshotIdentity*> identity = snapshot_identity();
  if (!identity) {
    // Identity failures get a serialization prefix added, while failures in the snapshot text
    // below pass through unchanged.
    return lumivar::fail(std::format("CHIP-8 session snapshot serialization failed: {}", identity.error().message));
  }
  const SessionPosition position{
      .cycles_into_frame = cycles_into_frame_,
      .active_schedule = active_schedule_,
      .schedule_cursor = schedule_cursor_,
      .accumulator_active = ledger_.projection_active,
      .next_sequence = ledger_.next_sequence,
  };
  lumivar::Result<std::string> text = capture_session_snapshot(**identity, *emulator_, position, recorded);
  if (!text) return std::unexpected(std::move(text.error()));
  // The snapshot text is copied byte for byte into the returned byte string.
  const lumivar::ByteView bytes = lumivar::as_bytes(*text);
  return lumivar::ByteString(bytes.begin(), bytes.end());
}

lumivar::Result<lumivar::ByteString> Chip8Session::snapshot() { return capture_snapshot_bytes(lifecycle_); }

}  // namespace chip8::bundle
