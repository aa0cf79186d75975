// Replayability as a property: a run resumed from any of its snapshots ends
// exactly where the uninterrupted run ends.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "chip8_bundle/emulator_session/chip8_session.hpp"
#include "chip8_bundle/emulator_session/session_testing.hpp"
#include "chip8_bundle/normalizer/native_evidence_records.hpp"
#include "chip8_bundle/session_snapshot/payload_capture.hpp"
#include "chip8_bundle/session_snapshot/session_snapshot.hpp"
#include "lumivar_core/emission/emission_sink_testing.hpp"

namespace chip8::bundle {
namespace {

using lumivar::ByteString;
using testing::make_session;
using testing::RunSpec;

// The end-of-run native records as JSON: the display and every statistic the
// run gathered (coverage, written memory, draws, stack depth, ...).
std::vector<std::string> end_of_run_evidence(const Chip8Emulator& emulator) {
  std::vector<std::string> texts;
  for (const EndOfRunRecord record : kEndOfRunRecords) {
    auto emission = lumivar::OwnedEmission::native_evidence(end_of_run_record(record, emulator, "run-1"));
    texts.emplace_back(emission->payload_json());
  }
  return texts;
}

// A program of `words` instructions that mostly keeps running: words drawn
// from the instruction families (SCHIP and XO-CHIP ones included) with random
// operands, jumps and calls that stay inside the program, and now and then
// a return, a key wait, a halt or an arbitrary word, which is often no
// instruction.
std::vector<std::uint8_t> random_program(std::mt19937& random, std::size_t words) {
  const auto pick = [&random](unsigned n) { return static_cast<unsigned>(random() % n); };
  const auto x = [&] { return pick(16) << 8; };
  const auto xy = [&] { return pick(16) << 8 | pick(16) << 4; };
  const auto target = [&] { return 0x200 + 2 * pick(static_cast<unsigned>(words)); };
  static constexpr unsigned kAlu[] = {0x0, 0x1, 0x2, 0x3, 0x4, 0x5, 0x6, 0x7, 0xE};
  static constexpr unsigned kTimersAndMemory[] = {0x07, 0x15, 0x18, 0x1E, 0x29, 0x30,
                                                  0x33, 0x55, 0x65, 0x75, 0x85, 0x3A};
  static constexpr unsigned kScreen[] = {0x00E0, 0x00FB, 0x00FC, 0x00FE, 0x00FF,
                                         0x00C3, 0x00D2, 0xF002, 0xF101, 0xF301};
  std::vector<std::uint8_t> rom;
  for (std::size_t k = 0; k < words; ++k) {
    unsigned word = 0;
    switch (pick(26)) {
      case 0: word = 0x1000 | target(); break;
      case 1: word = 0x2000 | target(); break;
      case 2: word = pick(8) == 0 ? 0x00EE : 0x8000 | xy() | kAlu[pick(9)]; break;
      case 3: word = (pick(2) == 0 ? 0x3000 : 0x4000) | x() | pick(256); break;
      case 4: word = (pick(2) == 0 ? 0x5000 : 0x9000) | xy(); break;
      case 5: word = (pick(3) == 0 ? 0x5002 : 0x5003) | xy(); break;
      case 6:
      case 7: word = 0x6000 | x() | pick(256); break;
      case 8:
      case 9: word = 0x7000 | x() | pick(256); break;
      case 10:
      case 11: word = 0x8000 | xy() | kAlu[pick(9)]; break;
      case 12: word = 0xA000 | pick(0x1000); break;
      case 13: word = 0xC000 | x() | pick(256); break;
      case 14: word = 0xD000 | xy() | pick(16); break;
      case 15: word = (pick(2) == 0 ? 0xE09E : 0xE0A1) | x(); break;
      case 16:
      case 17:
      case 18: word = 0xF000 | x() | kTimersAndMemory[pick(12)]; break;
      case 19: word = kScreen[pick(10)]; break;
      case 20:
      case 21: word = 0x7000 | x() | pick(256); break;
      case 22:
      case 23:
      case 24: word = 0x8000 | xy() | kAlu[pick(9)]; break;
      default: word = pick(4) == 0 ? (pick(2) == 0 ? 0x00FD : 0xF00A | x()) : pick(0x10000); break;
    }
    rom.push_back(static_cast<std::uint8_t>(word >> 8));
    rom.push_back(static_cast<std::uint8_t>(word));
  }
  return rom;
}

bool recorded_incremental(const ByteString& bytes) {
  auto snapshot = read_session_snapshot(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  return snapshot && snapshot->payload.lifecycle == SessionLifecycle::Incremental;
}

// Random programs under every preset (mostly valid instructions, so that
// most run long enough to be snapshotted), each executed with snapshots every few
// steps (which runs it instruction by instruction, observed), sometimes under
// a step limit. One incremental snapshot, picked at random, is restored into
// a fresh session that then steps to the end of the run; the machine state,
// counters, schedule position and end-of-run evidence must match the
// uninterrupted execute, and the restored session's own snapshot must be the
// snapshot it was restored from.
TEST(SessionSnapshot, RunsResumedFromARandomSnapshotEndLikeTheUninterruptedRun) {
  std::mt19937 random(20261212);  // fixed seed: the same programs every run
  int resumed_runs = 0;
  for (const QuirkPreset& preset : kQuirkPresets) {
    for (int program = 0; program < 12; ++program) {
      SCOPED_TRACE(std::string(preset.name) + " program " + std::to_string(program));
      RunSpec run_spec{.rom = random_program(random, 48),
                       .cycles_per_frame = 16,
                       .frame_limit = 6,
                       .quirks = std::string(preset.name)};
      run_spec.schedule = {
          {.ordinal = 0, .frame = 1, .key = static_cast<std::uint8_t>(random() % 16), .active = true},
          {.ordinal = 1, .frame = 3, .key = static_cast<std::uint8_t>(random() % 16), .active = true},
          {.ordinal = 2, .frame = 4, .key = static_cast<std::uint8_t>(random() % 16), .active = false}};
      run_spec.observation.snapshots.capture = {.kind = lumivar::SnapshotCaptureKind::EverySteps,
                                                .every_steps = 6 + random() % 18};
      if (random() % 2 == 0) run_spec.step_limit = 16 + random() % 81;

      Chip8Session whole = make_session(run_spec);
      lumivar::testing::RecordingSink sink("sink");
      ASSERT_TRUE(whole.execute(sink));
      std::vector<ByteString> snapshots;
      for (const lumivar::OwnedEmission& emission : sink.emissions) {
        if (emission.kind() != lumivar::EmissionKind::Snapshot) continue;
        const ByteString& bytes = emission.get<lumivar::SnapshotEnvelope>().bytes;
        if (recorded_incremental(bytes)) snapshots.push_back(bytes);
      }
      if (snapshots.empty()) continue;  // the program ended before its first snapshot
      const ByteString& picked = snapshots[random() % snapshots.size()];

      Chip8Session resumed = make_session(run_spec);
      auto restored = resumed.restore(picked);
      ASSERT_TRUE(restored) << restored.error().message;
      auto again = resumed.snapshot();
      ASSERT_TRUE(again);
      EXPECT_EQ(*again, picked);
      // A fault ends stepping with an error and a terminal session, as it ends the execute.
      while (resumed.lifecycle() != SessionLifecycle::Terminal) (void)resumed.step();
      ++resumed_runs;

      EXPECT_EQ(encode_machine(resumed.emulator()), encode_machine(whole.emulator()));
      EXPECT_EQ(resumed.emulator().cycle_count(), whole.emulator().cycle_count());
      EXPECT_EQ(resumed.emulator().frame_count(), whole.emulator().frame_count());
      EXPECT_EQ(resumed.cycles_into_frame(), whole.cycles_into_frame());
      EXPECT_EQ(resumed.next_scheduled_input(), whole.next_scheduled_input());
      EXPECT_EQ(end_of_run_evidence(resumed.emulator()), end_of_run_evidence(whole.emulator()));
    }
  }
  // Most random programs run long enough to be snapshotted.
  EXPECT_GT(resumed_runs, 40) << resumed_runs;
}

}  // namespace
}  // namespace chip8::bundle
