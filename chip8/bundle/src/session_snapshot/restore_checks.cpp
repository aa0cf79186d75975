/*
 * Decides whether snapshot bytes may be restored into a session. read_snapshot_for_restore turns
 * the bytes into a snapshot, or fails with one of two messages depending on whether the bytes are
 * a bare machine state image. check_snapshot_for_restore then compares the snapshot with a
 * RestoreTarget and returns the first failing check. Cheap structural checks run first (format,
 * digest, identity, schedule prefix, cursor bound, budgets and partial phase), followed by the
 * phase, stimulus and lifecycle helpers in the anonymous namespace. That order fixes which message
 * a caller sees when a snapshot breaks several rules.
 */
#include "chip8_bundle/session_snapshot/restore_checks.hpp"

#include <algorithm>
#include <format>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "chip8_bundle/contract/machine_contract.hpp"
#include "chip8_core/state_codec/state_codec.hpp"
#include "lumivar_core/error/message.hpp"

namespace chip8::bundle {

namespace {

constexpr std::uint64_t kMaxU64 = std::numeric_limits<std::uint64_t>::max();

// Whether the bytes are a machine state image, decoded into a result held on
// the heap (the image is 82 KiB).
bool decodes_as_state_image(lumivar::ByteView bytes) {
  // The whole decode Result goes on the heap because, on success, it holds the full image. Only
  // success matters here, and the image is discarded.
  const std::unique_ptr<const lumivar::Result<MachineStateImage>> decoded(
      new lumivar::Result<MachineStateImage>(decode_state(bytes)));
  return decoded->has_value();
}

// Checks the three runtime versions against the contract constants and the session's variant, seed
// and boot digest. Request and ROM identity are compared by the caller, so each gets its own
// message.
bool same_identity(const Chip8SessionSnapshotPayload& payload, const SnapshotIdentity& identity) {
  return payload.bundle_version == kBundleVersion && payload.machine_version == kMachineVersion &&
         payload.emulator_version == kEmulatorVersion && payload.variant == identity.variant &&
         payload.effective_seed == identity.effective_seed &&
         payload.initial_state_digest == identity.initial_state_digest;
}

// engine_frame_count x cycles per frame + cycles_into_frame must be the cycle count.
lumivar::Result<void> check_phase(const Chip8SessionSnapshotPayload& payload, std::uint32_t cycles_per_frame) {
  const std::uint64_t frames = payload.engine_frame_count;
  // The division test keeps frames * cycles_per_frame from wrapping. With cycles_per_frame zero
  // the product is zero, so the test is skipped, which also avoids dividing by zero.
  if (cycles_per_frame != 0 && frames > kMaxU64 / cycles_per_frame) {
    return lumivar::fail("CHIP-8 snapshot completed-cycle count overflow");
  }
  const std::uint64_t completed = frames * cycles_per_frame;
  // This keeps the addition below from wrapping.
  if (payload.cycles_into_frame > kMaxU64 - completed) return lumivar::fail("CHIP-8 snapshot cycle count overflow");
  // Example: 10 cycles per frame, 3 frames and 5 partial cycles give 35, which must equal
  // engine_cycle_count exactly.
  if (completed + payload.cycles_into_frame != payload.engine_cycle_count) {
    return lumivar::fail(std::format(
        "CHIP-8 session snapshot cycle/frame phase is inconsistent: {} cycles, {} frames, {} partial cycles",
        payload.engine_cycle_count, frames, payload.cycles_into_frame));
  }
  return {};
}

// Entries before the cursor were applied at frame starts up to the current
// frame; entries from the cursor on are still due. Mid-frame, the current
// frame's entries have been applied; at a frame boundary they have not.
lumivar::Result<void> check_consumed_stimuli(const Chip8SessionSnapshotPayload& payload) {
  const std::uint64_t frame = payload.engine_frame_count;
  // At a frame boundary (zero partial cycles) the current frame has not started, so its entries
  // are not yet due.
  const bool mid_frame = payload.cycles_into_frame != 0;
  for (std::size_t k = 0; k < payload.scheduled_inputs.size(); ++k) {
    const std::uint64_t entry_frame = payload.scheduled_inputs[k].frame;
    // Example at frame 3. Mid-frame, an unconsumed entry for frame 3 fails because it belonged to
    // this frame's start. At the boundary, that entry may still be pending, but one for frame 2
    // fails. A consumed entry for frame 4 or later always fails.
    if (k < payload.next_scheduled_input) {
      if (entry_frame > frame) return lumivar::fail("CHIP-8 session snapshot consumed a future-frame stimulus");
    } else if (mid_frame ? entry_frame <= frame : entry_frame < frame) {
      return lumivar::fail("CHIP-8 session snapshot stimulus cursor is inconsistent with its frame phase");
    }
  }
  return {};
}

lumivar::Result<void> check_lifecycle(const Chip8SessionSnapshotPayload& payload, const RestoreTarget& target) {
  // advanced is true when anything differs from a freshly booted session: counters, machine image,
  // a schedule other than the frozen one, the cursor, or a finalized accumulator. next_sequence is
  // left out so each lifecycle can treat it separately.
  const bool advanced = payload.cycles_into_frame != 0 || payload.engine_cycle_count != 0 ||
                        payload.engine_frame_count != 0 ||
                        !std::ranges::equal(payload.engine_state, target.boot_state) ||
                        !std::ranges::equal(payload.scheduled_inputs, target.frozen_schedule) ||
                        payload.next_scheduled_input != 0 || !payload.event_projection_accumulator_active;
  switch (payload.lifecycle) {
    case SessionLifecycle::Fresh:
      // A fresh snapshot must match the booted session exactly and must not have issued any event
      // sequence number.
      if (advanced || payload.next_sequence != 0) {
        return lumivar::fail("CHIP-8 fresh snapshot contains advanced session state");
      }
      return {};
    case SessionLifecycle::Incremental:
      // A finalized accumulator by itself makes advanced true, so this refuses every incremental
      // snapshot whose accumulator is finalized.
      if (advanced && !payload.event_projection_accumulator_active) {
        return lumivar::fail("CHIP-8 incremental snapshot has a finalized event projection accumulator");
      }
      // An incremental snapshot must differ from a fresh one, either in state or by having issued
      // event sequence numbers.
      if (!advanced && payload.next_sequence == 0) {
        return lumivar::fail("CHIP-8 incremental snapshot contains only fresh session state");
      }
      // The general budget check already refused frame counts above the limit. This also refuses a
      // count equal to it, which a Terminal snapshot may still carry.
      if (payload.engine_frame_count >= target.frame_limit) {
        return lumivar::fail("CHIP-8 incremental snapshot has exhausted the frame budget");
      }
      return {};
    // Terminal needs nothing beyond the shared checks already passed.
    case SessionLifecycle::Terminal: return {};
  }
  // Reached only for a value outside the three enumerators, for example one produced by a cast.
  lumivar::fatal("session lifecycle out of range");
}

}  // namespace

lumivar::Result<Chip8SessionSnapshot> read_snapshot_for_restore(lumivar::ByteView bytes) {
  // The bytes are viewed as text without copying; the view has the same length, embedded zero
  // bytes included.
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  lumivar::Result<Chip8SessionSnapshot> snapshot = read_session_snapshot(text);
  // The legacy probe runs only when reading as a snapshot fails.
  if (snapshot) return snapshot;
  // Only an image of exactly the codec's length can decode; the header test
  // keeps the decoder off every other failed text.
  if (bytes.size() == kStateImageBytes && text.starts_with(kStateMagic) && decodes_as_state_image(bytes)) {
    return lumivar::fail("legacy CHIP-8 CPU-only snapshots are incompatible with exact session restore");
  }
  // Every other failure keeps the reader's own message, including its position.
  return lumivar::fail(std::format("invalid CHIP-8 session snapshot: {}", snapshot.error().message));
}

lumivar::Result<void> check_snapshot_for_restore(const Chip8SessionSnapshot& snapshot, const RestoreTarget& target) {
  // Format and version are checked first, so the later checks only ever judge a layout this code
  // knows.
  if (snapshot.format != kSessionSnapshotFormat || snapshot.version != kSessionSnapshotFormatVersion) {
    return lumivar::fail(std::format("unsupported CHIP-8 session snapshot format {} version {}",
                                     lumivar::quoted(snapshot.format), snapshot.version));
  }
  const Chip8SessionSnapshotPayload& payload = snapshot.payload;
  // The digest is recomputed from the parsed payload. Member order and white space in the text
  // therefore have no effect; only member values count.
  lumivar::Result<lumivar::ContentDigest> digest = snapshot_payload_digest(payload);
  if (!digest) return std::unexpected(std::move(digest.error()));
  if (*digest != snapshot.payload_digest) return lumivar::fail("CHIP-8 session snapshot payload digest mismatch");
  if (payload.request_digest != target.identity.request_digest) {
    return lumivar::fail("CHIP-8 session snapshot execution-request identity mismatch");
  }
  if (payload.artifact != target.identity.artifact)
    return lumivar::fail("CHIP-8 session snapshot ROM identity mismatch");
  if (!same_identity(payload, target.identity))
    return lumivar::fail("CHIP-8 session snapshot runtime identity mismatch");
  // The snapshot's schedule may add entries after the frozen ones but must start with them
  // unchanged. The size test comes first, so first() is never asked for more entries than the
  // vector holds.
  if (payload.scheduled_inputs.size() < target.frozen_schedule.size() ||
      !std::ranges::equal(std::span(payload.scheduled_inputs).first(target.frozen_schedule.size()),
                          target.frozen_schedule)) {
    return lumivar::fail("CHIP-8 session snapshot schedule does not preserve the frozen request prefix");
  }
  if (payload.next_scheduled_input > payload.scheduled_inputs.size()) {
    return lumivar::fail("CHIP-8 session snapshot schedule cursor exceeds its schedule");
  }
  // A frame count equal to the limit passes here; check_lifecycle decides whether the recorded
  // lifecycle allows it.
  if (payload.engine_frame_count > target.frame_limit) {
    return lumivar::fail("CHIP-8 session snapshot exceeds the execution frame budget");
  }
  // Without a step limit, the cycle count is not bounded here.
  if (target.step_limit && payload.engine_cycle_count > *target.step_limit) {
    return lumivar::fail("CHIP-8 session snapshot exceeds the execution step budget");
  }
  // A partial phase equal to cycles_per_frame passes this test; check_phase then requires the
  // counters to agree with it.
  if (payload.cycles_into_frame > target.cycles_per_frame) {
    return lumivar::fail("CHIP-8 session snapshot has an invalid partial-frame phase");
  }
  if (auto phase = check_phase(payload, target.cycles_per_frame); !phase) return phase;
  if (auto stimuli = check_consumed_stimuli(payload); !stimuli) return stimuli;
  // The lifecycle check comes last because it relies on the phase and schedule having already
  // passed.
  return check_lifecycle(payload, target);
}

}  // namespace chip8::bundle
