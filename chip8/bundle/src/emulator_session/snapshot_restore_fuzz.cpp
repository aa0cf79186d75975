// libFuzzer target: session restore fed arbitrary bytes, and real snapshots
// of a short run changed member by member and written back with their
// payload digest recomputed (so the changes reach the identity, phase,
// lifecycle and replay checks behind the digest). Restore must never crash or
// hang, must fail only with one of its own messages, and a snapshot it
// accepts must be captured again by the restored session and restore
// identically from there.
//
// The session runs at most 8 frames of 12 cycles, which bounds every replay.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "chip8_bundle/contract/machine_contract.hpp"
#include "chip8_bundle/contract/prepare_bundle_run.hpp"
#include "chip8_bundle/emulator_session/chip8_session.hpp"
#include "chip8_bundle/session_snapshot/session_snapshot.hpp"
#include "lumivar_core/emission/emission_sink.hpp"

namespace {

using namespace chip8::bundle;
using lumivar::ByteString;

// These match the frame_limit in kControls and the cycles_per_frame in kConfiguration; mutate uses
// them to keep drawn values near the valid range.
constexpr std::uint64_t kFrameLimit = 8;
constexpr std::uint32_t kCyclesPerFrame = 12;

// Draws, a key skip (key 5, pressed at frame 1 and released at frame 4) and
// a halt at the end of the fifth pass.
const std::vector<std::uint8_t> kRom = {
    0x6A, 0x00,  // 200 LD VA, 0
    0x7A, 0x01,  // 202 ADD VA, 1      loop
    0xFA, 0x29,  // 204 LD F, VA
    0xD0, 0xA5,  // 206 DRW V0, VA, 5
    0x65, 0x05,  // 208 LD V5, 5
    0xE5, 0x9E,  // 20A SKP V5
    0x71, 0x01,  // 20C ADD V1, 1
    0x3A, 0x30,  // 20E SE VA, 0x30
    0x12, 0x02,  // 210 JP 0x202
    0x00, 0xFD,  // 212 EXIT
};

// Selects the schip quirks at 12 cycles per frame.
constexpr std::string_view kConfiguration =
    R"({"schema": {"id": "chip8.machine_configuration", "version": {"major": 2, "minor": 0, "patch": 0}},)"
    R"( "value": {"Map": {"quirks": {"Text": "schip"}, "cycles_per_frame": {"Unsigned": 12}}}})";
// Two entries on key 5: pressed at frame 1 and released at frame 4.
constexpr std::string_view kSchedule =
    R"({"schema": {"id": "lumivar.input_schedule", "version": {"major": 1, "minor": 0, "patch": 0}}, "entries": [)"
    R"({"ordinal": 0, "coordinate": {"kind": "frame", "value": {"frame": 1}}, "input_id": "chip8.key.5",)"
    R"( "payload": {"schema": {"id": "chip8.input.key", "version": {"major": 1, "minor": 0, "patch": 0}},)"
    R"( "value": {"Bool": true}}},)"
    R"( {"ordinal": 1, "coordinate": {"kind": "frame", "value": {"frame": 4}}, "input_id": "chip8.key.5",)"
    R"( "payload": {"schema": {"id": "chip8.input.key", "version": {"major": 1, "minor": 0, "patch": 0}},)"
    R"( "value": {"Bool": false}}}]})";
constexpr std::string_view kControls = R"({"frame_limit": 8, "step_limit": null, "bundle_limits": []})";

// Builds an observation request that asks for nothing except the given snapshot capture policy,
// which is passed as raw JSON such as "none" or an every_steps object.
std::string observation_json(std::string_view capture) {
  return R"({"schema_version": {"major": 2, "minor": 1, "patch": 0}, "guarantee": "summary",)"
         R"( "normalized_events": {"events": "none", "access_detail": "none", "state_diffs": false},)"
         R"( "capabilities": [], "native_evidence": {"enabled": false, "all": false, "kinds": []},)"
         R"( "frames": {"capture": "none"}, "snapshots": {"capture": )" +
         std::string(capture) + R"(}, "input_value_evidence": {"enabled": false}, "budgets": {}, "overflow": "fail"})";
}

// Any preparation or creation failure aborts, since every input depends on a working session.
Chip8Session make_session(std::string_view capture) {
  const std::string observation = observation_json(capture);
  auto record = prepare_bundle_run(kRom, "fuzz", {kConfiguration, kSchedule, kControls, observation});
  if (!record) std::abort();
  const Chip8MachineContract contract = build_machine_contract();
  auto session = create_session(*record, *contract.live_inputs);
  if (!session) std::abort();
  return std::move(*session);
}

// Keeps only the snapshot bytes from the emitted stream and ignores events and capability outputs.
class SnapshotCollector final : public lumivar::EmissionSink {
 public:
  lumivar::Result<void> emit(const lumivar::OwnedEmission& emission) override {
    if (emission.kind() == lumivar::EmissionKind::Snapshot) {
      snapshots.push_back(emission.get<lumivar::SnapshotEnvelope>().bytes);
    }
    return {};
  }
  void record_capability_outputs(std::span<const lumivar::CapabilityOutput>) override {}

  std::vector<ByteString> snapshots;
};

// Built once per process: session receives the restores under test, spare checks that an accepted
// snapshot survives a second capture and restore, and bases holds the parsed snapshots that
// mutations start from.
struct Fixture {
  Chip8Session session = make_session(R"("none")");
  Chip8Session spare = make_session(R"("none")");
  std::vector<Chip8SessionSnapshot> bases;

  Fixture() {
    // Snapshots every 7 steps: mid-frame ones, incremental and the terminal
    // one of the halt; plus a fresh snapshot.
    Chip8Session stepping = make_session(R"({"every_steps": 7})");
    SnapshotCollector collector;
    if (!stepping.execute(collector)) std::abort();
    // The untouched session supplies the fresh snapshot, taken before any restore.
    collector.snapshots.push_back(*session.snapshot());
    for (const ByteString& bytes : collector.snapshots) {
      auto parsed = read_session_snapshot(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
      if (!parsed) std::abort();
      bases.push_back(std::move(*parsed));
    }
  }
};

// The exact error texts restore may report; a failure with any other text aborts the fuzzer.
constexpr std::string_view kMessages[] = {
    "CHIP-8 snapshot restore requires an exact fresh session; reset before restoring",
    "legacy CHIP-8 CPU-only snapshots are incompatible with exact session restore",
    "CHIP-8 session snapshot payload digest mismatch",
    "CHIP-8 session snapshot execution-request identity mismatch",
    "CHIP-8 session snapshot ROM identity mismatch",
    "CHIP-8 session snapshot runtime identity mismatch",
    "CHIP-8 session snapshot schedule does not preserve the frozen request prefix",
    "CHIP-8 session snapshot schedule cursor exceeds its schedule",
    "CHIP-8 session snapshot exceeds the execution frame budget",
    "CHIP-8 session snapshot exceeds the execution step budget",
    "CHIP-8 session snapshot has an invalid partial-frame phase",
    "CHIP-8 snapshot completed-cycle count overflow",
    "CHIP-8 snapshot cycle count overflow",
    "CHIP-8 session snapshot consumed a future-frame stimulus",
    "CHIP-8 session snapshot stimulus cursor is inconsistent with its frame phase",
    "CHIP-8 fresh snapshot contains advanced session state",
    "CHIP-8 incremental snapshot has a finalized event projection accumulator",
    "CHIP-8 incremental snapshot contains only fresh session state",
    "CHIP-8 incremental snapshot has exhausted the frame budget",
    "CHIP-8 snapshot replay missed a consumed stimulus boundary",
    "CHIP-8 snapshot replay did not consume the saved schedule cursor",
    "CHIP-8 snapshot replay produced different engine counters",
    "CHIP-8 snapshot replay produced different machine state",
    "CHIP-8 snapshot replay produced different metric evidence",
    "CHIP-8 incremental snapshot contains a halted machine",
    "CHIP-8 live-input state is unavailable",
};
// The formatted messages, by their fixed beginnings.
constexpr std::string_view kMessageBeginnings[] = {
    "invalid CHIP-8 session snapshot: ",
    "unsupported CHIP-8 session snapshot format ",
    "CHIP-8 session snapshot cycle/frame phase is inconsistent: ",
    "CHIP-8 snapshot replay terminated before completed frame ",
    "CHIP-8 snapshot replay terminated before partial step ",
    "unsupported CHIP-8 snapshot replay step result ",
};

// Exact match against the fixed texts, or a prefix match for the formatted ones.
bool known_message(const std::string& message) {
  return std::ranges::find(kMessages, message) != std::end(kMessages) ||
         std::ranges::any_of(kMessageBeginnings, [&](std::string_view begin) { return message.starts_with(begin); });
}

// Restores into the fixture's session (reset first); an accepted snapshot must
// be captured again and restore identically into the spare session.
void check_restore(Fixture& fixture, lumivar::ByteView bytes) {
  // Reset comes first because restore requires an exact fresh session; without it, every restore
  // after the first accepted one would fail with the fresh-session message.
  if (!fixture.session.reset()) std::abort();
  auto restored = fixture.session.restore(bytes);
  if (!restored) {
    if (!known_message(restored.error().message)) std::abort();
    return;
  }
  // Round trip: the accepted state must be captured, restored into the spare and captured again to
  // the same bytes.
  auto captured = fixture.session.snapshot();
  if (!captured) std::abort();
  if (!fixture.spare.reset() || !fixture.spare.restore(*captured)) std::abort();
  auto again = fixture.spare.snapshot();
  if (!again || *again != *captured) std::abort();
}

// One change of the payload, chosen and parameterised by the input.
void mutate(FuzzedDataProvider& input, Chip8SessionSnapshot& snapshot) {
  Chip8SessionSnapshotPayload& p = snapshot.payload;
  // Draws values from 0 to twice the total cycle budget, which is 192, so drawn counters land near
  // and past the real ones.
  const auto small = [&input] {
    return input.ConsumeIntegralInRange<std::uint64_t>(0, 2 * kFrameLimit * kCyclesPerFrame);
  };
  switch (input.ConsumeIntegralInRange(0, 13)) {
    // Either a small count or any 64-bit value, so both near misses and huge values reach the
    // checks.
    case 0: p.engine_cycle_count = input.ConsumeBool() ? small() : input.ConsumeIntegral<std::uint64_t>(); break;
    case 1:
      // The small branch lands in 0 to 9, one past the frame limit; for example, small() 23 gives
      // 3.
      p.engine_frame_count = input.ConsumeBool() ? small() % (kFrameLimit + 2) : input.ConsumeIntegral<std::uint64_t>();
      break;
    // The range 0 to 13 reaches one past the frame's cycles.
    case 2: p.cycles_into_frame = input.ConsumeIntegralInRange<std::uint32_t>(0, kCyclesPerFrame + 1); break;
    case 3: {
      // A consistent phase, so the replay runs.
      p.engine_frame_count = input.ConsumeIntegralInRange<std::uint64_t>(0, kFrameLimit);
      p.cycles_into_frame = input.ConsumeIntegralInRange<std::uint32_t>(0, kCyclesPerFrame);
      // Example: frame 2 with 5 cycles in gives 2 × 12 + 5 = 29 cycles, matching the phase, so
      // restore gets as far as the replay.
      p.engine_cycle_count = p.engine_frame_count * kCyclesPerFrame + p.cycles_into_frame;
      break;
    }
    case 4:
      // Goes up to one past the schedule size, so a cursor beyond the schedule is also tried.
      p.next_scheduled_input = input.ConsumeIntegralInRange<std::uint64_t>(0, p.scheduled_inputs.size() + 1);
      break;
    // Only the three declared lifecycle values are drawn.
    case 5: p.lifecycle = static_cast<SessionLifecycle>(input.ConsumeIntegralInRange(0, 2)); break;
    case 6: p.event_projection_accumulator_active = !p.event_projection_accumulator_active; break;
    case 7: p.next_sequence = small(); break;
    case 8:
      // Overwrites one byte of the encoded machine, which the replay's state comparison must catch
      // unless the byte is unchanged.
      if (!p.engine_state.empty()) {
        p.engine_state[input.ConsumeIntegralInRange<std::size_t>(0, p.engine_state.size() - 1)] =
            input.ConsumeIntegral<std::uint8_t>();
      }
      break;
    case 9:
      // Appends an entry for frame 0 to 8 with any of the 16 keys.
      p.scheduled_inputs.push_back(ScheduledKeyInput{.ordinal = input.ConsumeIntegralInRange<std::uint64_t>(0, 9),
                                                     .frame = small() % (kFrameLimit + 1),
                                                     .key = input.ConsumeIntegralInRange<std::uint8_t>(0, 15),
                                                     .active = input.ConsumeBool()});
      break;
    case 10:
      if (!p.scheduled_inputs.empty()) {
        ScheduledKeyInput& entry =
            p.scheduled_inputs[input.ConsumeIntegralInRange<std::size_t>(0, p.scheduled_inputs.size() - 1)];
        entry.frame = small() % (kFrameLimit + 1);
        entry.active = input.ConsumeBool();
      }
      break;
    case 11:
      // Removes the first entry while the cursor keeps its value, so the cursor now counts one
      // entry further into the schedule.
      if (!p.scheduled_inputs.empty()) p.scheduled_inputs.erase(p.scheduled_inputs.begin());
      break;
    case 12: {
      // Changes the variant among three preset names and may flip the lowest seed bit, both of
      // which feed the snapshot's identity.
      const std::array<std::string, 3> variants = {"schip", "chip8", "xochip"};
      p.variant = variants[input.ConsumeIntegralInRange<std::size_t>(0, 2)];
      p.effective_seed ^= input.ConsumeIntegralInRange<std::uint64_t>(0, 1);
      break;
    }
    // The remaining draw, 13, sets the format version to 4, 5 or 6.
    default: snapshot.version = input.ConsumeIntegralInRange<std::uint32_t>(4, 6); break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Static, so the sessions and base snapshots are built once and reused across inputs.
  static Fixture fixture;
  // The raw input is first tried directly as snapshot bytes, then reused below as the choices for
  // a mutation.
  check_restore(fixture, lumivar::ByteView(data, size));

  FuzzedDataProvider input(data, size);
  // bases is never empty, because it always holds at least the fresh snapshot.
  Chip8SessionSnapshot snapshot = fixture.bases[input.ConsumeIntegralInRange<std::size_t>(0, fixture.bases.size() - 1)];
  const int changes = input.ConsumeIntegralInRange(1, 4);
  for (int k = 0; k < changes; ++k) mutate(input, snapshot);
  // In 15 of 16 draws the digest is recomputed so the changes get past the digest check; the rest
  // keep the stale digest to exercise the mismatch.
  if (input.ConsumeIntegralInRange(0, 15) != 0) snapshot.payload_digest = *snapshot_payload_digest(snapshot.payload);
  const std::string text = snapshot_text(snapshot);
  check_restore(fixture, lumivar::as_bytes(text));
  return 0;
}
