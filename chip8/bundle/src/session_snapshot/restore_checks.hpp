#pragma once
// The checks a session snapshot passes before its run is replayed: it must
// read as a snapshot, belong to this session's request, ROM and runtime, keep
// the session's frozen schedule as its prefix, fit the session's budgets, and
// describe a consistent point of a run for the lifecycle it records. The
// first failing check is the result, with its fixed message.

#include <cstdint>
#include <optional>
#include <span>

#include "chip8_bundle/contract/key_schedule.hpp"
#include "chip8_bundle/session_snapshot/payload_capture.hpp"
#include "chip8_bundle/session_snapshot/session_snapshot.hpp"
#include "lumivar_core/error/error.hpp"
#include "lumivar_core/value/byte_string.hpp"

namespace chip8::bundle {

// The session a snapshot is restored into, as the checks see it.
struct RestoreTarget {
  const SnapshotIdentity& identity;
  lumivar::ByteView boot_state;  // codec image of the booted machine
  std::span<const ScheduledKeyInput> frozen_schedule;
  std::uint64_t frame_limit = 0;
  std::optional<std::uint64_t> step_limit;
  std::uint32_t cycles_per_frame = 0;
};

// The snapshot read from its bytes. Bytes that are not a snapshot but a
// machine state image fail with the legacy message; anything else that does
// not read fails with "invalid CHIP-8 session snapshot: " and the reader's
// message.
[[nodiscard]] lumivar::Result<Chip8SessionSnapshot> read_snapshot_for_restore(lumivar::ByteView bytes);

// Format and version, payload digest, identity, schedule prefix and cursor,
// budgets, cycle/frame phase, consumed stimuli against the phase, and
// lifecycle plausibility, in this order.
[[nodiscard]] lumivar::Result<void> check_snapshot_for_restore(const Chip8SessionSnapshot& snapshot,
                                                               const RestoreTarget& target);

}  // namespace chip8::bundle
