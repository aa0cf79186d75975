/*
 * Tests Chip8Emulator on tiny ROMs built from 16-bit words, whose PCs start at 0x200 as the
 * expected edges show. They cover boot errors, the frame length, key waits with timers, timer
 * ticks recorded only while observing, halts and faults ending frames without a tick, statistics,
 * reset and creation from a machine seed. Most build the emulator through make, which defaults to
 * the chip8 preset and seed 1.
 */
#include "chip8_core/emulator/emulator.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "chip8_core/testing/rom.hpp"

namespace chip8 {
namespace {

using testing::rom;

// EXPECT_TRUE only records a failed boot; the test still continues.
Chip8Emulator make(std::initializer_list<std::uint16_t> program, std::string_view preset = "chip8",
                   std::uint64_t seed = 1) {
  auto emulator = Chip8Emulator::create(rom(program), *find_quirk_preset(preset), seed);
  EXPECT_TRUE(emulator.has_value());
  return std::move(*emulator);
}

TEST(Emulator, CreateReportsBootErrorsAndStartsClean) {
  const auto empty = Chip8Emulator::create({}, QuirkFlags{}, 1);
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error().message, "ROM is empty");

  const auto program = rom({0x1200});
  // Seed 0 is kept as given while rng_state starts at 1, and the default frame is 12 cycles.
  const auto e = Chip8Emulator::create(program, QuirkFlags{}, 0);
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->rom_hash(), fnv1a_64(program));
  EXPECT_EQ(e->effective_seed(), 0u);  // kept as given, though the generator starts at 1
  EXPECT_EQ(e->machine().rng_state, 1u);
  EXPECT_EQ(e->cycles_per_frame(), 12u);
  EXPECT_EQ(e->cycle_count(), 0u);
  EXPECT_EQ(e->frame_count(), 0u);
  EXPECT_FALSE(e->observing());
  EXPECT_EQ(e->unique_pcs(), 0u);
}

TEST(Emulator, CyclesPerFrameZeroMeansOne) {
  // 7001 then a jump back to 0x200; with zero stored as 1, three frames give three cycles and
  // three ticks.
  Chip8Emulator e = make({0x7001, 0x1200});
  e.set_cycles_per_frame(0);
  EXPECT_EQ(e.cycles_per_frame(), 1u);
  for (int f = 0; f < 3; ++f) {
    const FrameOutcome outcome = e.run_frame();
    EXPECT_EQ(outcome.code(), 7);
    EXPECT_EQ(outcome.cycles_run, 1u);
  }
  EXPECT_EQ(e.cycle_count(), 3u);
  EXPECT_EQ(e.frame_count(), 3u);
}

TEST(Emulator, KeyWaitPollsForTheRestOfTheFrameAndTimersStillTick) {
  // V1=5, delay=V1, then wait for a key into V0: 2 cycles set up and 10 wait the rest of the first
  // frame, and the tick drops delay to 4.
  Chip8Emulator e = make({0x6105, 0xF115, 0xF00A});
  const FrameOutcome first = e.run_frame();
  EXPECT_EQ(first.code(), 7);
  EXPECT_EQ(first.status, StepStatus::waiting_for_key());
  EXPECT_EQ(e.machine().delay, 4);
  EXPECT_EQ(e.cycle_count(), 12u);
  EXPECT_EQ(e.frame_count(), 1u);
  e.run_frame();
  EXPECT_EQ(e.machine().delay, 3);
  // Polls are steps at the same PC: one self edge, one more executed address.
  EXPECT_EQ(e.unique_pcs(), 4u);
  EXPECT_TRUE(e.statistics().coverage.has_transition(0x206, 0x206));
  EXPECT_EQ(e.input_opcode_count(), 1u);
  // Key 7 is held for one frame and released the next; after both, V0 holds 7.
  e.set_keypad_mask(1u << 7);
  e.run_frame();
  e.set_keypad_mask(0);
  e.run_frame();
  EXPECT_EQ(e.machine().V[0], 7);
  EXPECT_EQ(e.input_opcode_count(), 2u);
}

TEST(Emulator, TimerTicksAreRecordedOnlyWhileObservingAndATimerRuns) {
  // V0=1, delay=V0, then a jump to itself; at 2 cycles per frame, the first tick sees delay 1 at
  // cycle 2 of frame 0.
  Chip8Emulator e = make({0x6001, 0xF015, 0x1204});
  e.set_cycles_per_frame(2);
  e.set_observing(true);
  e.run_frame();  // delay set to 1 in this frame, ticks to 0
  e.run_frame();  // both timers 0: no record
  const auto ticks = e.take_timer_ticks();
  ASSERT_EQ(ticks.size(), 1u);
  EXPECT_EQ(
      ticks[0],
      (TimerTick{.cycle = 2, .frame = 0, .delay_before = 1, .sound_before = 0, .delay_after = 0, .sound_after = 0}));
  EXPECT_TRUE(e.take_timer_ticks().empty());
  EXPECT_EQ(e.machine().delay, 0);

  // Sound runs and ticks to 0, but without observing no tick is kept.
  Chip8Emulator quiet = make({0x6001, 0xF018, 0x1204});
  quiet.set_cycles_per_frame(2);
  quiet.run_frame();
  EXPECT_EQ(quiet.machine().sound, 0);
  EXPECT_TRUE(quiet.take_timer_ticks().empty());
}

TEST(Emulator, SetObservingDiscardsPendingTicks) {
  Chip8Emulator e = make({0x6005, 0xF015, 0x1204});
  e.set_observing(true);
  e.run_frame();
  // Setting the same flag again still clears the pending ticks.
  e.set_observing(true);
  EXPECT_TRUE(e.take_timer_ticks().empty());
}

TEST(Emulator, HaltInTheFifthCycleStopsTheFrameWithoutATick) {
  // 00FD is the fifth word, so delay stays 5 and no frame is counted; the halting step records the
  // edge 0x208 to 0x20A and a later halted step a self edge at 0x20A.
  Chip8Emulator e = make({0x6005, 0xF015, 0x7101, 0x7101, 0x00FD, 0x7101});
  const FrameOutcome outcome = e.run_frame();
  EXPECT_EQ(outcome.code(), 8);
  EXPECT_EQ(outcome.status, StepStatus::halted());
  EXPECT_EQ(outcome.cycles_run, 5u);
  EXPECT_EQ(e.cycle_count(), 5u);
  EXPECT_EQ(e.frame_count(), 0u);
  EXPECT_EQ(e.machine().delay, 5);
  // Every later frame stops at its first cycle, which still counts.
  const FrameOutcome again = e.run_frame();
  EXPECT_EQ(again.code(), 8);
  EXPECT_EQ(again.cycles_run, 1u);
  EXPECT_EQ(e.cycle_count(), 6u);
  EXPECT_TRUE(e.statistics().coverage.has_transition(0x208, 0x20A));
  EXPECT_TRUE(e.statistics().coverage.has_transition(0x20A, 0x20A));
}

TEST(Emulator, FaultsStopTheFrameWithTheirStatus) {
  struct Case {
    std::initializer_list<std::uint16_t> program;
    std::uint8_t code;
    StepStatus status;
  };
  // 5121 has a nonzero low nibble; 2200 calls itself until the stack fills; 00EE returns with an
  // empty stack; F000 FFFF sets I=0xFFFF and F155 then needs 0x10000.
  const Case cases[] = {
      {{0x7001, 0x5121}, 3, StepStatus::invalid_opcode(0x5121)},
      {{0x2200}, 4, StepStatus::stack_overflow()},
      {{0x00EE}, 5, StepStatus::stack_underflow()},
      {{0xF000, 0xFFFF, 0xF155}, 6, StepStatus::memory_fault()},
  };
  for (const Case& c : cases) {
    Chip8Emulator e = make(c.program);
    // 100 cycles per frame lets each fault occur within one frame.
    e.set_cycles_per_frame(100);
    const FrameOutcome outcome = e.run_frame();
    EXPECT_EQ(outcome.code(), c.code);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(e.frame_count(), 0u);
  }
}

TEST(Emulator, StatisticsFollowEveryStep) {
  // Draw twice (second collides), call two levels deep, store at the last byte.
  std::vector<std::uint8_t> program = rom({0xA050, 0xD015, 0xD015, 0x2300, 0xF000, 0xFFFF, 0xF055, 0x00FD});
  // Padding to 0x100 bytes puts the appended words at 0x300, a call to 0x310 with six zero words
  // between the first return and the second.
  program.resize(0x100);
  for (const std::uint16_t word : {0x2310, 0x00EE, 0, 0, 0, 0, 0, 0, 0x00EE}) {
    program.push_back(static_cast<std::uint8_t>(word >> 8));
    program.push_back(static_cast<std::uint8_t>(word));
  }
  Chip8Emulator e = *Chip8Emulator::create(program, *find_quirk_preset("chip8"), 1);
  // Frames run until one stops, here at the 00FD halt.
  while (e.run_frame().completed()) {
  }
  EXPECT_EQ(e.draw_count(), 2u);
  EXPECT_EQ(e.collision_count(), 1u);
  EXPECT_EQ(e.max_stack_depth(), 2u);
  EXPECT_EQ(e.memory_written_bytes(), 1u);
  EXPECT_TRUE(e.statistics().written_addresses.contains(0xFFFF));
  // 0x200-0x208, 0x20C, 0x20E (the immediate word is skipped), 0x300, 0x302, 0x310.
  EXPECT_EQ(e.unique_pcs(), 10u);
  // Five fall-throughs (the halting 00FD included), the skip over the immediate,
  // both calls and both returns.
  EXPECT_TRUE(e.statistics().coverage.has_transition(0x208, 0x20C));
  EXPECT_TRUE(e.statistics().coverage.has_transition(0x20E, 0x210));
  EXPECT_TRUE(e.statistics().coverage.has_transition(0x206, 0x300));
  EXPECT_TRUE(e.statistics().coverage.has_transition(0x300, 0x310));
  EXPECT_TRUE(e.statistics().coverage.has_transition(0x310, 0x302));
  EXPECT_TRUE(e.statistics().coverage.has_transition(0x302, 0x208));
  EXPECT_EQ(e.unique_edges(), 10u);
  // With observing off, no events or capture remain after the cycles.
  EXPECT_TRUE(e.events().empty());
  EXPECT_FALSE(e.memory_capture().has_value());
}

TEST(Emulator, ResetRestoresTheBootImageAndClearsTheRun) {
  // D005 draws and F00A keeps the frames completing while it waits.
  Chip8Emulator e = make({0x6005, 0xF015, 0xD005, 0xF00A});
  const MachineStateImage boot_image = e.capture_state();
  e.set_cycles_per_frame(5);
  e.set_observing(true);
  e.run_frame();
  e.run_frame();
  ASSERT_GT(e.draw_count(), 0u);
  e.reset(boot_image);
  EXPECT_EQ(e.capture_state(), boot_image);
  EXPECT_EQ(e.cycle_count(), 0u);
  EXPECT_EQ(e.frame_count(), 0u);
  EXPECT_EQ(e.statistics(), EmulatorStatistics{});
  EXPECT_TRUE(e.take_timer_ticks().empty());
  EXPECT_EQ(e.cycles_per_frame(), 5u);
  EXPECT_TRUE(e.observing());
  EXPECT_EQ(e.effective_seed(), 1u);
}

// Booting from the machine seed hashes the ROM once and gives what booting
// with the effective seed computed beforehand gives.
TEST(Emulator, CreateWithMachineSeedEqualsCreateWithItsEffectiveSeed) {
  // C0FF and C1 0F draw from the generator, so equal states after a frame show the same seed took
  // effect; the loop tries seeds 0, 7 and all ones.
  const std::vector<std::uint8_t> rom = {0xC0, 0xFF, 0xC1, 0x0F, 0x12, 0x00};
  for (const std::uint64_t machine_seed : {std::uint64_t{0}, std::uint64_t{7}, ~std::uint64_t{0}}) {
    const std::uint64_t seed = effective_seed(rom, machine_seed);
    Chip8Emulator expected = Chip8Emulator::create(rom, QuirkFlags{}, seed).value();
    Chip8Emulator hashed_once = Chip8Emulator::create_with_machine_seed(rom, QuirkFlags{}, machine_seed).value();
    EXPECT_EQ(hashed_once.effective_seed(), seed);
    EXPECT_EQ(hashed_once.rom_hash(), expected.rom_hash());
    expected.run_frame();
    hashed_once.run_frame();
    EXPECT_EQ(hashed_once.capture_state(), expected.capture_state()) << machine_seed;
  }
  // The machine-seed path also rejects an empty ROM.
  EXPECT_FALSE(Chip8Emulator::create_with_machine_seed({}, QuirkFlags{}, 1).has_value());
}

TEST(Emulator, TickTimersOnItsOwnCompletesAFrameRunCycleByCycle) {
  // V0=3, sound=V0, two single steps, then a manual tick counts a frame and drops sound to 2.
  Chip8Emulator e = make({0x6003, 0xF018, 0x1204});
  e.step_once();
  e.step_once();
  e.tick_timers();
  EXPECT_EQ(e.frame_count(), 1u);
  EXPECT_EQ(e.machine().sound, 2);
}

}  // namespace
}  // namespace chip8
