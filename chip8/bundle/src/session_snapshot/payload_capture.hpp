#pragma once
// Capturing a session snapshot: the payload built from what identifies the
// session and where it stands, its digest, and the snapshot bytes.

#include <cstdint>
#include <span>
#include <string>

#include "chip8_bundle/contract/key_schedule.hpp"
#include "chip8_bundle/emulator_session/session_lifecycle.hpp"
#include "chip8_bundle/session_snapshot/session_snapshot.hpp"
#include "chip8_core/emulator/emulator.hpp"
#include "lumivar_core/error/error.hpp"
#include "lumivar_core/value/artifact_identity.hpp"
#include "lumivar_core/value/byte_string.hpp"
#include "lumivar_core/value/content_digest.hpp"

namespace chip8::bundle {

// What binds every snapshot of a session to it: the same from creation on,
// whatever the session does.
struct SnapshotIdentity {
  lumivar::ContentDigest request_digest;  // of the execution request
  lumivar::ArtifactIdentity artifact;     // of the ROM
  std::string variant;                    // the quirk preset name
  std::uint64_t effective_seed = 0;
  lumivar::ContentDigest initial_state_digest;  // SHA-256 of the boot state image

  friend bool operator==(const SnapshotIdentity&, const SnapshotIdentity&) = default;
};

// Where the session stands besides its machine.
struct SessionPosition {
  std::uint32_t cycles_into_frame = 0;
  std::span<const ScheduledKeyInput> active_schedule;
  std::uint64_t schedule_cursor = 0;
  bool accumulator_active = true;
  std::uint64_t next_sequence = 0;
};

// The codec image of the emulator's machine. The decoded image (82 KiB) is
// built on the heap rather than on the stack.
[[nodiscard]] lumivar::ByteString encode_machine(const Chip8Emulator& emulator);

// The snapshot bytes of a session whose machine is `emulator`, recorded with
// lifecycle `recorded`. An incremental snapshot of a halted machine is
// refused: a halted machine can only end a run.
[[nodiscard]] lumivar::Result<std::string> capture_session_snapshot(const SnapshotIdentity& identity,
                                                                    const Chip8Emulator& emulator,
                                                                    const SessionPosition& position,
                                                                    SessionLifecycle recorded);

}  // namespace chip8::bundle
