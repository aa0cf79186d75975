// Small hand-assembled programs run end to end through the emulator, checked by
// the exported frame and the run statistics.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chip8_core/emulator/emulator.hpp"
#include "chip8_core/testing/benchmark_roms.hpp"
#include "chip8_core/testing/rom.hpp"

namespace chip8 {
namespace {

using testing::rom;

struct ProgramRun {
  Chip8Emulator emulator;
  FrameOutcome last;
};

// Runs frames until one stops early, or `frames` frames have completed.
ProgramRun run(const std::vector<std::uint8_t>& program, int frames = 100, std::string_view preset = "chip8",
               std::uint64_t seed = 99) {
  ProgramRun r{*Chip8Emulator::create(program, *find_quirk_preset(preset), seed), {}};
  for (int f = 0; f < frames; ++f) {
    r.last = r.emulator.run_frame();
    if (!r.last.completed()) break;
  }
  return r;
}

// The top-left `width` x `height` logical pixels of one plane of the exported frame.
std::vector<std::string> picture(const Chip8Emulator& e, std::size_t width, std::size_t height, std::size_t plane = 0) {
  const auto frame = e.export_frame();
  const std::size_t scale = e.machine().display.hires ? 1 : 2;
  std::vector<std::string> rows;
  for (std::size_t r = 0; r < height; ++r) {
    std::string row;
    for (std::size_t c = 0; c < width; ++c) {
      row += frame[plane * kPlaneBytes + r * scale * kDisplayColumns + c * scale] ? '#' : '.';
    }
    rows.push_back(row);
  }
  return rows;
}

std::size_t lit(const Chip8Emulator& e, std::size_t plane) {
  const auto frame = e.export_frame();
  std::size_t count = 0;
  for (std::size_t i = 0; i < kPlaneBytes; ++i) count += frame[plane * kPlaneBytes + i];
  return count;
}

TEST(Programs, FontDigitsSideBySide) {
  const ProgramRun r = run(rom({
      0x6000,  // 200 LD V0, 0
      0x6100,  // 202 LD V1, 0
      0x6200,  // 204 LD V2, 0
      0xF029,  // 206 LD F, V0
      0xD125,  // 208 DRW V1, V2, 5
      0x7105,  // 20A ADD V1, 5
      0x7001,  // 20C ADD V0, 1
      0x3004,  // 20E SE V0, 4
      0x1206,  // 210 JP 0x206
      0x00FD,  // 212 EXIT
  }));
  EXPECT_EQ(r.last.code(), 8);
  EXPECT_EQ(picture(r.emulator, 20, 6), (std::vector<std::string>{
                                            "####...#..####.####.",
                                            "#..#..##.....#....#.",
                                            "#..#...#..####.####.",
                                            "#..#...#..#.......#.",
                                            "####..###.####.####.",
                                            "....................",
                                        }));
  EXPECT_EQ(lit(r.emulator, 1), 0u);
  EXPECT_EQ(r.emulator.draw_count(), 4u);
  EXPECT_EQ(r.emulator.collision_count(), 0u);
  EXPECT_EQ(r.emulator.unique_pcs(), 10u);
  // Eight fall-throughs, the loop jump, the skip out of it, the halting step.
  EXPECT_EQ(r.emulator.unique_edges(), 11u);
  EXPECT_EQ(r.emulator.cycle_count(), 3u + 4u * 6u - 1u + 1u);
}

TEST(Programs, BcdDigitsDrawnFromMemory) {
  const ProgramRun r = run(rom({
      0x6A89,  // 200 LD VA, 137
      0xA300,  // 202 LD I, 0x300
      0xFA33,  // 204 BCD VA
      0xF265,  // 206 LD V2, [I]
      0x6300,  // 208 LD V3, 0       x
      0xF029,  // 20A LD F, V0
      0xD345,  // 20C DRW V3, V4, 5
      0x7305,  // 20E ADD V3, 5
      0xF129,  // 210 LD F, V1
      0xD345,  // 212 DRW V3, V4, 5
      0x7305,  // 214 ADD V3, 5
      0xF229,  // 216 LD F, V2
      0xD345,  // 218 DRW V3, V4, 5
      0x00FD,  // 21A EXIT
  }));
  EXPECT_EQ(r.last.code(), 8);
  EXPECT_EQ(picture(r.emulator, 20, 5), (std::vector<std::string>{
                                            "..#..####.####......",
                                            ".##.....#....#......",
                                            "..#..####...#.......",
                                            "..#.....#..#........",
                                            ".###.####..#........",
                                        }));
  EXPECT_EQ(r.emulator.memory_written_bytes(), 3u);
  EXPECT_TRUE(r.emulator.statistics().written_addresses.contains(0x302));
  const Memory& memory = r.emulator.machine().memory;
  EXPECT_EQ((std::vector<std::uint8_t>{memory[0x300], memory[0x301], memory[0x302]}),
            (std::vector<std::uint8_t>{1, 3, 7}));
}

TEST(Programs, NestedCallsUnwindInOrder) {
  std::vector<std::uint8_t> program = rom({
      0x2210,  // 200 CALL 0x210
      0x7001,  // 202 ADD V0, 1
      0x00FD,  // 204 EXIT
      0,      0, 0, 0, 0,
      0x6105,  // 210 LD V1, 5
      0x2220,  // 212 CALL 0x220
      0x00EE,  // 214 RET
      0,      0, 0, 0, 0,
      0x8014,  // 220 ADD V0, V1
      0x2230,  // 222 CALL 0x230
      0x00EE,  // 224 RET
      0,      0, 0, 0, 0,
      0x8014,  // 230 ADD V0, V1
      0x00EE,  // 232 RET
  });
  const ProgramRun r = run(program);
  EXPECT_EQ(r.last.code(), 8);
  EXPECT_EQ(r.emulator.machine().V[0], 11);
  EXPECT_EQ(r.emulator.machine().SP, 0);
  EXPECT_EQ(r.emulator.max_stack_depth(), 3u);
  EXPECT_EQ(r.emulator.unique_pcs(), 11u);
  // Calls 200->210, 212->220, 222->230; returns 232->224, 224->214, 214->202;
  // fall-throughs 210->212, 220->222, 230->232, 202->204, 204->206 (the halt).
  EXPECT_EQ(r.emulator.unique_edges(), 11u);
  EXPECT_TRUE(r.emulator.statistics().coverage.has_transition(0x232, 0x224));
}

TEST(Programs, ScrollsInBothResolutionsAndDirections) {
  for (const bool hires : {false, true}) {
    SCOPED_TRACE(hires ? "hires" : "lores");
    const ProgramRun r = run(rom({
        static_cast<std::uint16_t>(hires ? 0x00FF : 0x00FE),
        0xA050,  // LD I, glyph 0
        0xD005,  // DRW V0, V0, 5   at (0, 0)
        0x00C3,  // SCD 3
        0x00FB,  // SCR
        0x00FB,  // SCR
        0x00D1,  // SCU 1
        0x00FC,  // SCL             net: 4 right, 2 down
        0x00FD,
    }));
    EXPECT_EQ(r.last.code(), 8);
    EXPECT_EQ(picture(r.emulator, 10, 8), (std::vector<std::string>{
                                              "..........",
                                              "..........",
                                              "....####..",
                                              "....#..#..",
                                              "....#..#..",
                                              "....#..#..",
                                              "....####..",
                                              "..........",
                                          }));
    EXPECT_EQ(lit(r.emulator, 0), hires ? 14u : 14u * 4u);
  }
}

TEST(Programs, ScrollsDropWhatLeavesTheScreen) {
  const ProgramRun r = run(rom({
      0x6A3C,  // LD VA, 60
      0xA050,  // LD I, glyph 0
      0xDA05,  // DRW VA, V0, 5  columns 60-63 visible
      0x00FB,  // SCR            pushed past the right edge
      0x00FC,  // SCL            nothing comes back
      0x00FD,
  }));
  EXPECT_EQ(lit(r.emulator, 0), 0u);
}

TEST(Programs, TwoPlaneDrawing) {
  std::vector<std::uint8_t> program = rom({
      0xF301,  // 200 PLANE 3
      0xA300,  // 202 LD I, 0x300
      0xD001,  // 204 DRW V0, V0, 1   plane 0 gets 0xF0, plane 1 gets 0x0F
      0xF201,  // 206 PLANE 2
      0x00FB,  // 208 SCR             only plane 1 moves
      0xF101,  // 20A PLANE 1
      0xD001,  // 20C DRW V0, V0, 1   erases plane 0's row: collision
      0x00FD,  // 20E EXIT
  });
  program.resize(0x100);
  program.push_back(0xF0);
  program.push_back(0x0F);
  const ProgramRun r = run(program);
  EXPECT_EQ(r.last.code(), 8);
  EXPECT_EQ(picture(r.emulator, 16, 2, 0), (std::vector<std::string>{"................", "................"}));
  EXPECT_EQ(picture(r.emulator, 16, 2, 1), (std::vector<std::string>{"........####....", "................"}));
  EXPECT_EQ(r.emulator.draw_count(), 2u);
  EXPECT_EQ(r.emulator.collision_count(), 1u);
  EXPECT_EQ(r.emulator.machine().V[0xF], 1);
}

TEST(Programs, HaltedMachineKeepsStoppingAtTheFirstCycle) {
  ProgramRun r = run(rom({0x6107, 0x00FD, 0x6108}));
  EXPECT_EQ(r.last.code(), 8);
  EXPECT_EQ(r.last.cycles_run, 2u);
  for (int i = 0; i < 3; ++i) {
    const FrameOutcome again = r.emulator.run_frame();
    EXPECT_EQ(again.code(), 8);
    EXPECT_EQ(again.cycles_run, 1u);
  }
  EXPECT_EQ(r.emulator.machine().V[1], 7);
  EXPECT_EQ(r.emulator.machine().PC, 0x204);
  EXPECT_EQ(r.emulator.cycle_count(), 5u);
  EXPECT_EQ(r.emulator.frame_count(), 0u);
}

TEST(Programs, RunawayRecursionOverflowsTheStack) {
  const ProgramRun r = run(rom({0x7001, 0x2200}));
  EXPECT_EQ(r.last.code(), 4);
  EXPECT_EQ(r.emulator.machine().SP, 16);
  EXPECT_EQ(r.emulator.max_stack_depth(), 16u);
  EXPECT_EQ(r.emulator.machine().V[0], 17);
  EXPECT_EQ(r.emulator.machine().PC, 0x204);
  EXPECT_EQ(r.emulator.cycle_count(), 34u);
  EXPECT_EQ(r.emulator.frame_count(), 2u);  // 12 + 12 cycles completed, the third frame stopped
}

TEST(Programs, StoreAtTheEndOfMemoryThenFaultOneBytePast) {
  const ProgramRun r = run(rom({
      0x6FAA,  // LD VF, 0xAA
      0xF000,
      0xFFF0,  // LD I, 0xFFF0
      0xFF55,  // LD [I], VF        last 16 bytes
      0xF000,
      0xFFF1,  // LD I, 0xFFF1
      0xFF55,  // faults
      0x6177,
  }));
  EXPECT_EQ(r.last.code(), 6);
  EXPECT_EQ(r.last.status.first_invalid_address, 0x10000u);
  EXPECT_EQ(r.emulator.machine().memory[0xFFFF], 0xAA);
  EXPECT_EQ(r.emulator.machine().I, 0xFFF1);
  EXPECT_EQ(r.emulator.machine().PC, 0x20E);
  EXPECT_EQ(r.emulator.memory_written_bytes(), 16u);
  EXPECT_EQ(r.emulator.machine().V[1], 0);
}

TEST(Programs, InvalidOpcodeStopsWithTheWord) {
  const ProgramRun r = run(rom({0x6001, 0x8008, 0x6177}));
  EXPECT_EQ(r.last.code(), 3);
  EXPECT_EQ(r.last.status, StepStatus::invalid_opcode(0x8008));
  EXPECT_EQ(r.last.cycles_run, 2u);
  EXPECT_EQ(r.emulator.machine().PC, 0x204);
  EXPECT_EQ(r.emulator.machine().V[1], 0);
}

TEST(Programs, BenchmarkLoopsRunWithoutStopping) {
  for (const auto& program : {testing::alu_loop_rom(), testing::draw_loop_rom()}) {
    const ProgramRun r = run(program, 500);
    EXPECT_TRUE(r.last.completed());
    EXPECT_EQ(r.emulator.frame_count(), 500u);
    EXPECT_GT(r.emulator.draw_count(), 0u);
  }
}

// Exercises every quirk: shifts, logic ops followed by VF reads, load/store with
// I, BNNN, right-edge drawing and the generator.
std::vector<std::uint8_t> quirk_probe_rom() {
  return rom({
      0x6A3C,  // 200 LD VA, 60
      0xC0FF,  // 202 RND V0, 0xFF      loop
      0xC1FF,  // 204 RND V1, 0xFF
      0x8216,  // 206 SHR V2, V1
      0x831E,  // 208 SHL V3, V1
      0x8401,  // 20A OR V4, V0
      0x85F4,  // 20C ADD V5, VF      counts the VF values the logic op leaves
      0xA400,  // 20E LD I, 0x400
      0xF355,  // 210 LD [I], V3
      0xF365,  // 212 LD V3, [I]
      0xF633,  // 214 BCD V6
      0xF029,  // 216 LD F, V0
      0xDA15,  // 218 DRW VA, V1, 5
      0x7A03,  // 21A ADD VA, 3
      0x6000,  // 21C LD V0, 0
      0xB222,  // 21E JP V0, 0x222
      0x00FD,  // 220 EXIT (only reached when BNNN uses V2)
      0x1202,  // 222 JP 0x202
  });
}

TEST(Presets, Chip48AndXochipRunsAreByteIdenticalToChip8) {
  const auto program = quirk_probe_rom();
  const ProgramRun reference = run(program, 40, "chip8", 2024);
  ASSERT_TRUE(reference.last.completed());
  const auto reference_state = encode_state(reference.emulator.capture_state());
  for (const std::string_view preset : {"chip48", "xochip"}) {
    SCOPED_TRACE(preset);
    const ProgramRun r = run(program, 40, preset, 2024);
    EXPECT_EQ(r.last, reference.last);
    EXPECT_EQ(encode_state(r.emulator.capture_state()), reference_state);
    EXPECT_EQ(r.emulator.export_frame(), reference.emulator.export_frame());
    EXPECT_EQ(r.emulator.statistics(), reference.emulator.statistics());
    EXPECT_EQ(r.emulator.cycle_count(), reference.emulator.cycle_count());
  }
  // The probe is sensitive: the presets with other flags end elsewhere.
  for (const std::string_view preset : {"vip", "schip"}) {
    const ProgramRun r = run(program, 40, preset, 2024);
    EXPECT_NE(encode_state(r.emulator.capture_state()), reference_state) << preset;
  }
}

}  // namespace
}  // namespace chip8
