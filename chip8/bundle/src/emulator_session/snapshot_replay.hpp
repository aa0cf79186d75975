#pragma once
// The replay behind a snapshot restore: the run the snapshot records, run
// again from the boot state with the snapshot's schedule, and its comparison
// with what the snapshot says the run reached.

#include <cstdint>
#include <memory>

#include "chip8_bundle/session_snapshot/session_snapshot.hpp"
#include "chip8_core/emulator/emulator.hpp"
#include "chip8_core/state_codec/state_codec.hpp"
#include "lumivar_core/error/error.hpp"

namespace chip8::bundle {

struct SnapshotReplay {
  std::unique_ptr<Chip8Emulator> emulator;  // the machine where the replay stopped
  std::uint64_t schedule_cursor = 0;        // schedule entries the replay applied
};

// A new emulator like `session_emulator` (same ROM, quirk flags, seed and
// cycles per frame) put back to `boot_image`, then: for each completed frame,
// the entries below the saved cursor due at its start and the whole frame;
// then the entries due at the start of the current frame and its
// `cycles_into_frame` instructions one by one. A frame that does not complete,
// or a halt or fault before the last instruction, fails the replay.
//
// The replay runs unobserved whatever the session observes: observation only
// records what each step did, so the machine, counters and statistics come
// out the same, and a restore costs about what a plain run of the same
// frames costs.
[[nodiscard]] lumivar::Result<SnapshotReplay> replay_snapshot(const Chip8Emulator& session_emulator,
                                                              const MachineStateImage& boot_image,
                                                              const Chip8SessionSnapshotPayload& payload);

// The replay must have applied exactly the saved cursor's entries and reached
// the snapshot's counters, machine state and metric evidence; an incremental
// snapshot must not have reached a halted machine.
[[nodiscard]] lumivar::Result<void> verify_replay(const SnapshotReplay& replay,
                                                  const Chip8SessionSnapshotPayload& payload);

}  // namespace chip8::bundle
