/*
 * Checks the decoder and every instruction handler one step at a time on a MachineRig. A sweep
 * over all 65536 words is compared against an acceptance table written apart from the decoder, and
 * parameterised cases cover the 8XYN rows. Focused cases cover skips, the stack, jumps, the random
 * sequence, block faults at the end of memory, quirks, the long load, the key wait, halting,
 * screen events and what a MemoryCapture records. Each case sets registers or memory, steps, and
 * compares machine fields, the returned StepStatus and the event list.
 */
#include "chip8_core/machine/instruction.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <format>
#include <string>

#include "chip8_core/testing/machine_rig.hpp"

namespace chip8 {
namespace {

using testing::MachineRig;
using testing::preset;
using Kind = StepStatus::Kind;

// The accepted opcode words, written independently of the decoder from the opcode table.
bool accepted(std::uint16_t op) {
  const unsigned x = (op >> 8) & 0xF;
  const unsigned n = op & 0xF;
  const unsigned nn = op & 0xFF;
  // Rows 0-4, 6, 7 and A-D accept every word and fall to the default; 00FD is accepted too, but
  // the sweep expects Halted for it rather than Ok.
  switch (op >> 12) {
    case 0x5: return n == 0 || n == 2 || n == 3;
    case 0x8: return n <= 7 || n == 0xE;
    case 0x9: return n == 0;
    case 0xE: return nn == 0x9E || nn == 0xA1;
    case 0xF: {
      // F000 and F002 take no register, so only X = 0 is accepted: F100 and F302 are invalid,
      // while the rows in kRows accept any X, as FN01 uses X as the plane mask.
      if (nn == 0x00 || nn == 0x02) return x == 0;
      constexpr std::array<unsigned, 14> kRows{0x01, 0x07, 0x0A, 0x15, 0x18, 0x1E, 0x29,
                                               0x30, 0x33, 0x3A, 0x55, 0x65, 0x75, 0x85};
      return std::ranges::find(kRows, nn) != kRows.end();
    }
    default: return true;
  }
}

TEST(InstructionDecode, EveryWordIsAcceptedOrInvalidExactlyAsTheTableSays) {
  // The state is reset before each word so one word's effect cannot make the next fault: I = 0x400
  // keeps block accesses far from the end of memory, SP = 1 lets 00EE return, plane mask 1 makes
  // DXYN read one plane, and halted and key_wait are cleared because 00FD and FX0A set them.
  MachineRig rig({0x0000});
  for (std::uint32_t word = 0; word <= 0xFFFF; ++word) {
    const auto op = static_cast<std::uint16_t>(word);
    Chip8Machine& m = rig.m;
    m.PC = 0x300;
    m.memory[0x300] = static_cast<std::uint8_t>(op >> 8);
    m.memory[0x301] = static_cast<std::uint8_t>(op);
    m.I = 0x400;
    m.SP = 1;
    m.halted = false;
    m.key_wait = KeyWait::none();
    m.display.plane_mask = 1;
    rig.events.clear();
    // V is saved before the step and compared only for invalid words, which must leave every
    // register as it was.
    const auto V = m.V;
    const StepStatus status = rig.step();
    SCOPED_TRACE(std::format("opcode {:04X}", op));
    if (op == 0x00FD) {
      EXPECT_EQ(status.kind, Kind::Halted);
    } else if (accepted(op)) {
      EXPECT_EQ(status.kind, Kind::Ok);
    } else {
      // ASSERT returns from the test at the first invalid word that decodes wrongly, ending the
      // sweep there.
      ASSERT_EQ(status, StepStatus::invalid_opcode(op));
      EXPECT_EQ(rig.events, (std::vector{MachineEvent::invalid_opcode(0x300, op)}));
      EXPECT_EQ(m.PC, 0x302);
      EXPECT_EQ(m.V, V);
      EXPECT_EQ(m.I, 0x400);
      EXPECT_EQ(m.SP, 1);
    }
  }
}

// Each word is a 0NNN outside 00CN, 00DN and the 00E0, 00EE and 00FB-00FF rows, so op_sys runs:
// the whole machine must equal the copy taken before, with only PC moved past the fetch, and no
// event is reported.
TEST(InstructionDecode, ZeroPageWordsOutsideTheScreenOpcodesAreNoOperations) {
  for (const std::uint16_t op : {0x0000, 0x0123, 0x00EA, 0x00BF, 0x00E1, 0x00EF, 0x00FA, 0x0FFF}) {
    MachineRig rig({op});
    const Chip8Machine before = rig.m;
    EXPECT_EQ(rig.step(), StepStatus::ok()) << std::format("{:04X}", op);
    EXPECT_TRUE(rig.events.empty());
    Chip8Machine expected = before;
    expected.PC = 0x202;
    EXPECT_EQ(rig.m, expected) << std::format("{:04X}", op);
  }
}

struct AluCase {
  const char* name;
  std::uint16_t opcode;
  std::uint8_t vx, vy, vf;  // initial V of X, Y and VF (when X or Y is F the later assignment wins)
  bool shift_uses_vx;
  bool logic_resets_vf;
  std::uint8_t expect_vx, expect_vf;
};

class AluTest : public ::testing::TestWithParam<AluCase> {};

// VF, VY and VX are written in that order before the step. For add_into_vf_keeps_carry (8F14), VF
// starts at 200 and V1 at 100; the sum 300 first stores 0x2C into VF as VX, then the carry 1
// overwrites it, so both checks read 1.
TEST_P(AluTest, ResultAndFlag) {
  const AluCase& c = GetParam();
  QuirkFlags quirks = preset("chip8");
  quirks.shift_uses_vx = c.shift_uses_vx;
  quirks.logic_resets_vf = c.logic_resets_vf;
  MachineRig rig({c.opcode}, quirks);
  const unsigned x = (c.opcode >> 8) & 0xF;
  const unsigned y = (c.opcode >> 4) & 0xF;
  rig.m.V[0xF] = c.vf;
  rig.m.V[y] = c.vy;
  rig.m.V[x] = c.vx;
  ASSERT_EQ(rig.step(), StepStatus::ok());
  EXPECT_EQ(rig.m.V[x], c.expect_vx);
  EXPECT_EQ(rig.m.V[0xF], c.expect_vf);
  EXPECT_TRUE(rig.events.empty());
}

// add_carry: 100 + 156 = 256 wraps VX to 0 with VF 1. sub_borrow: 4 - 5 wraps to 0xFF with VF 0
// because VX < VY. shr_into_vf_keeps_value: X = F holds 6, VF is set to 6 & 1 = 0 first and then
// overwritten by 6 >> 1 = 3, so both checks read 3.
INSTANTIATE_TEST_SUITE_P(
    Instruction, AluTest,
    ::testing::Values(AluCase{"ld", 0x8120, 1, 7, 9, false, false, 7, 9},
                      AluCase{"or_keeps_vf", 0x8121, 0x0F, 0xF0, 9, false, false, 0xFF, 9},
                      AluCase{"or_resets_vf", 0x8121, 0x0F, 0xF0, 9, false, true, 0xFF, 0},
                      AluCase{"and_resets_vf", 0x8122, 0x3C, 0x0F, 9, false, true, 0x0C, 0},
                      AluCase{"xor_keeps_vf", 0x8123, 0x3C, 0x0F, 9, false, false, 0x33, 9},
                      AluCase{"add_no_carry", 0x8124, 100, 155, 9, false, false, 255, 0},
                      AluCase{"add_carry", 0x8124, 100, 156, 0, false, false, 0, 1},
                      AluCase{"add_into_vf_keeps_carry", 0x8F14, 200, 100, 200, false, false, 1, 1},
                      AluCase{"sub_no_borrow_equal", 0x8125, 5, 5, 9, false, false, 0, 1},
                      AluCase{"sub_borrow", 0x8125, 4, 5, 9, false, false, 0xFF, 0},
                      AluCase{"subn_no_borrow", 0x8127, 3, 10, 9, false, false, 7, 1},
                      AluCase{"subn_borrow", 0x8127, 10, 3, 9, false, false, 249, 0},
                      AluCase{"shr_uses_vy", 0x8126, 0xFF, 0x05, 9, false, false, 0x02, 1},
                      AluCase{"shr_uses_vx", 0x8126, 0x04, 0xFF, 9, true, false, 0x02, 0},
                      AluCase{"shl_uses_vy", 0x812E, 0x00, 0x81, 9, false, false, 0x02, 1},
                      AluCase{"shl_uses_vx", 0x812E, 0x40, 0xFF, 9, true, false, 0x80, 0},
                      // The shifts write VF first, so with X = F the shifted value survives.
                      AluCase{"shr_into_vf_keeps_value", 0x8F06, 6, 0, 6, true, false, 3, 3},
                      AluCase{"shl_into_vf_keeps_value", 0x8F0E, 0x81, 0, 0x81, true, false, 2, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// 7XNN adds modulo 256 (2 + 0xFF = 0x101 keeps 0x01) and, unlike 8XY4, leaves VF as it was.
TEST(Instruction, AddImmediateWrapsWithoutTouchingVf) {
  MachineRig rig({0x71FF});
  rig.m.V[1] = 2;
  rig.m.V[0xF] = 9;
  rig.step();
  EXPECT_EQ(rig.m.V[1], 1);
  EXPECT_EQ(rig.m.V[0xF], 9);
}

// v1 and v2 go to V1 and V2, keypad to keypad_mask; skips says whether PC should land at 0x204
// instead of 0x202.
struct SkipCase {
  std::uint16_t opcode;
  std::uint8_t v1, v2;
  std::uint16_t keypad;
  bool skips;
};

// The EX9E and EXA1 rows with V1 = 0x1A or 0x10 expect a key number above 0xF never to count as
// down, even with all sixteen keypad bits set.
TEST(Instruction, SkipsAdvanceTwoBytesOnlyWhenTheConditionHolds) {
  // clang-format off
  const SkipCase cases[] = {
      {0x3105, 5, 0, 0, true},      {0x3105, 6, 0, 0, false},     {0x4105, 6, 0, 0, true},
      {0x4105, 5, 0, 0, false},     {0x5120, 7, 7, 0, true},      {0x5120, 7, 8, 0, false},
      {0x9120, 7, 8, 0, true},      {0x9120, 7, 7, 0, false},     {0xE19E, 0xA, 0, 1u << 0xA, true},
      {0xE19E, 0xA, 0, 1u << 0xB, false}, {0xE19E, 0x1A, 0, 0xFFFF, false}, {0xE1A1, 0xA, 0, 1u << 0xB, true},
      {0xE1A1, 0xA, 0, 1u << 0xA, false}, {0xE1A1, 0x10, 0, 0xFFFF, true},
  };
  // clang-format on
  for (const SkipCase& c : cases) {
    MachineRig rig({c.opcode});
    rig.m.V[1] = c.v1;
    rig.m.V[2] = c.v2;
    rig.m.keypad_mask = c.keypad;
    ASSERT_EQ(rig.step(), StepStatus::ok());
    EXPECT_EQ(rig.m.PC, c.skips ? 0x204 : 0x202) << std::format("{:04X} v1={} keys={:04X}", c.opcode, c.v1, c.keypad);
    EXPECT_TRUE(rig.events.empty());
  }
}

TEST(Instruction, SkipOverLongLoadSkipsOnlyItsFirstWord) {
  // SE V0, 0 skips the F000 word; its immediate 0x6177 then runs as LD V1, 0x77.
  MachineRig rig({0x3000, 0xF000, 0x6177});
  rig.step();
  EXPECT_EQ(rig.m.PC, 0x204);
  rig.step();
  EXPECT_EQ(rig.m.V[1], 0x77);
  EXPECT_EQ(rig.m.I, 0);
}

// 2300 at 0x200 pushes 0x202, the address after the call, and reports the call before the push;
// 00EE at 0x300 pops it and reports the return target before the pop.
TEST(Instruction, CallAndReturnMoveTheStackAndReportInOrder) {
  MachineRig rig({0x2300});
  rig.poke_words(0x300, {0x00EE});
  ASSERT_EQ(rig.step(), StepStatus::ok());
  EXPECT_EQ(rig.m.PC, 0x300);
  EXPECT_EQ(rig.m.SP, 1);
  EXPECT_EQ(rig.m.stack[0], 0x202);
  EXPECT_EQ(rig.events,
            (std::vector{MachineEvent::call(0x200, 0x300), MachineEvent::simple(MachineEvent::Kind::StackPush)}));
  rig.events.clear();
  ASSERT_EQ(rig.step(), StepStatus::ok());
  EXPECT_EQ(rig.m.PC, 0x202);
  EXPECT_EQ(rig.m.SP, 0);
  EXPECT_EQ(rig.events,
            (std::vector{MachineEvent::return_to(0x202), MachineEvent::simple(MachineEvent::Kind::StackPop)}));
}

// Both stack faults return before touching anything, so SP, the stack contents and the event list
// stay as they were; PC shows only the fetch's advance to 0x202.
TEST(Instruction, CallWithFullStackAndReturnWithEmptyStackChangeNothingButPc) {
  MachineRig call({0x2300});
  call.m.SP = 16;
  call.m.stack.fill(0x1234);
  EXPECT_EQ(call.step(), StepStatus::stack_overflow());
  EXPECT_EQ(call.m.SP, 16);
  EXPECT_EQ(call.m.PC, 0x202);
  EXPECT_TRUE(std::ranges::all_of(call.m.stack, [](auto e) { return e == 0x1234; }));
  EXPECT_TRUE(call.events.empty());

  MachineRig ret({0x00EE});
  EXPECT_EQ(ret.step(), StepStatus::stack_underflow());
  EXPECT_EQ(ret.m.SP, 0);
  EXPECT_EQ(ret.m.PC, 0x202);
  EXPECT_TRUE(ret.events.empty());
}

TEST(Instruction, JumpsReportTheirSourceAndTarget) {
  MachineRig jp({0x1ABC});
  jp.step();
  EXPECT_EQ(jp.m.PC, 0xABC);
  EXPECT_EQ(jp.events, (std::vector{MachineEvent::jump(0x200, 0xABC)}));

  // BNNN is a 16-bit sum, not reduced to 12 bits.
  MachineRig far({0xBFFF});
  far.m.V[0] = 0xFF;
  far.step();
  EXPECT_EQ(far.m.PC, 0x10FE);
  EXPECT_EQ(far.events, (std::vector{MachineEvent::jump(0x200, 0x10FE)}));

  // With jump_uses_vx, BXNN adds VX, where X is the top digit of NNN: B310 adds V3 = 0x20 to 0x310
  // for 0x330 and ignores V0 = 0x01.
  QuirkFlags vx = preset("chip8");
  vx.jump_uses_vx = true;
  MachineRig with_vx({0xB310}, vx);
  with_vx.m.V[0] = 0x01;
  with_vx.m.V[3] = 0x20;
  with_vx.step();
  EXPECT_EQ(with_vx.m.PC, 0x330);
}

// A seed of 0 still leaves rng_state at 1, and the first three CXNN results are pinned. V3 and the
// final rng_state are both checked against xorshift64 of the same 64-bit state, so the fourth draw
// and the stored state must agree.
TEST(Instruction, RandomSequenceFromZeroEffectiveSeedStartsAtOne) {
  MachineRig rig({0xC0FF, 0xC1FF, 0xC2FF, 0xC30F}, preset("chip8"), 0);
  EXPECT_EQ(rig.m.rng_state, 1u);
  for (int i = 0; i < 4; ++i) rig.step();
  EXPECT_EQ(rig.m.V[0], 0x41);
  EXPECT_EQ(rig.m.V[1], 0x41);
  EXPECT_EQ(rig.m.V[2], 0x29);
  EXPECT_EQ(rig.m.V[3], xorshift64(0x9B1E842F6E862629ULL) & 0x0F);
  EXPECT_EQ(rig.m.rng_state, xorshift64(0x9B1E842F6E862629ULL));
}

// FF55 writes V0-VF, 16 bytes, so I = 0xFFF0 ends exactly at 0xFFFF (0xFFF0 + 15 is not past it),
// while I = 0xFFF1 would end at 0x10000 and faults.
TEST(Instruction, StoreRegistersReachesTheLastByteAndFaultsOnePastIt) {
  MachineRig fits({0xFF55});
  for (unsigned i = 0; i < 16; ++i) fits.m.V[i] = static_cast<std::uint8_t>(0xA0 + i);
  fits.m.I = 0xFFF0;
  ASSERT_EQ(fits.step(), StepStatus::ok());
  for (unsigned i = 0; i < 16; ++i) EXPECT_EQ(fits.m.memory[0xFFF0 + i], 0xA0 + i);
  EXPECT_EQ(fits.m.I, 0x0000);  // 0xFFF0 + 16 wraps
  EXPECT_EQ(fits.events, (std::vector{MachineEvent::memory_write(0xFFF0, 16)}));

  MachineRig faults({0xFF55});
  faults.m.I = 0xFFF1;
  MemoryCapture capture;
  const Chip8Machine before = faults.m;
  // The fault returns before the MemoryWriteRecord is made, so the capture stays empty and only PC
  // differs from the saved machine.
  EXPECT_EQ(faults.step(&capture), StepStatus::memory_fault());
  EXPECT_EQ(StepStatus::memory_fault().first_invalid_address, 0x10000u);
  Chip8Machine expected = before;
  expected.PC = 0x202;
  EXPECT_EQ(faults.m, expected);
  EXPECT_TRUE(faults.events.empty());
  EXPECT_EQ(capture, MemoryCapture{});
}

struct FaultCase {
  std::uint16_t opcode;
  std::uint16_t last_good_i;  // the largest I that does not fault
  std::uint8_t plane_mask;
};

// Each last_good_i is 0x10000 minus the block length. F355 and 5142/5413 move 4 bytes (0xFFFC),
// F033 3 (0xFFFD), F002 16 (0xFFF0). D125 reads 5 bytes per plane (0xFFFB, or 0xFFF6 for two
// planes) and D120 32 per plane (0xFFE0 or 0xFFC0).
TEST(Instruction, BlockAccessesFaultExactlyPastTheLastByte) {
  // clang-format off
  const FaultCase cases[] = {
      {0xF355, 0xFFFC, 1}, {0xF365, 0xFFFC, 1}, {0xF033, 0xFFFD, 1}, {0xF002, 0xFFF0, 1},
      {0x5142, 0xFFFC, 1}, {0x5413, 0xFFFC, 1}, {0xD125, 0xFFFB, 1}, {0xD125, 0xFFF6, 3},
      {0xD120, 0xFFE0, 2}, {0xD120, 0xFFC0, 3},
  };
  // clang-format on
  for (const FaultCase& c : cases) {
    for (const std::uint32_t i : {std::uint32_t{c.last_good_i}, std::uint32_t{c.last_good_i} + 1}) {
      MachineRig rig({c.opcode});
      rig.m.display.plane_mask = c.plane_mask;
      rig.m.I = static_cast<std::uint16_t>(i);
      const StepStatus status = rig.step();
      EXPECT_EQ(status.kind, i == c.last_good_i ? Kind::Ok : Kind::MemoryFault)
          << std::format("{:04X} I={:04X} mask={}", c.opcode, i, c.plane_mask);
    }
  }
  // With no plane selected a draw reads nothing and cannot fault.
  MachineRig none({0xD120});
  none.m.display.plane_mask = 0;
  none.m.I = 0xFFFF;
  EXPECT_EQ(none.step(), StepStatus::ok());
}

// 5242 stores V2 to V4 upward from I, 5422 stores V4 down to V2 so the first byte comes from X,
// and 5733 loads five bytes into V7 down to V3. None of them moves I, and the load reports no
// event.
TEST(Instruction, RegisterRangesRunInBothDirections) {
  MachineRig up({0x5242});
  up.m.V = {0, 1, 0x22, 0x33, 0x44};
  up.m.I = 0x400;
  up.step();
  EXPECT_EQ((std::array{up.m.memory[0x400], up.m.memory[0x401], up.m.memory[0x402]}),
            (std::array<std::uint8_t, 3>{0x22, 0x33, 0x44}));
  EXPECT_EQ(up.m.I, 0x400);
  EXPECT_EQ(up.events, (std::vector{MachineEvent::memory_write(0x400, 3)}));

  MachineRig down({0x5422});
  down.m.V = {0, 1, 0x22, 0x33, 0x44};
  down.m.I = 0x400;
  down.step();
  EXPECT_EQ((std::array{down.m.memory[0x400], down.m.memory[0x401], down.m.memory[0x402]}),
            (std::array<std::uint8_t, 3>{0x44, 0x33, 0x22}));

  MachineRig load({0x5733});
  load.m.I = 0x400;
  load.m.memory[0x400] = 0xA;
  load.m.memory[0x401] = 0xB;
  load.m.memory[0x402] = 0xC;
  load.m.memory[0x403] = 0xD;
  load.m.memory[0x404] = 0xE;
  load.step();
  EXPECT_EQ(load.m.V[7], 0xA);
  EXPECT_EQ(load.m.V[6], 0xB);
  EXPECT_EQ(load.m.V[3], 0xE);
  EXPECT_EQ(load.m.I, 0x400);
  EXPECT_TRUE(load.events.empty());
}

TEST(Instruction, LoadStoreAdvanceIUnlessTheQuirkKeepsIt) {
  for (const bool keeps : {false, true}) {
    QuirkFlags quirks = preset("chip8");
    quirks.load_store_keeps_i = keeps;
    MachineRig store({0xF255, 0xF165}, quirks);
    store.m.I = 0x400;
    store.m.V[0] = 7;
    store.m.V[1] = 8;
    store.step();
    EXPECT_EQ(store.m.I, keeps ? 0x400 : 0x403);
    store.m.I = 0x400;
    store.m.V[0] = 0;
    store.m.V[1] = 0;
    store.step();
    EXPECT_EQ(store.m.V[0], 7);
    EXPECT_EQ(store.m.V[1], 8);
    EXPECT_EQ(store.m.I, keeps ? 0x400 : 0x402);
  }
}

TEST(Instruction, BcdWritesHundredsTensAndOnes) {
  for (const auto& [value, digits] : {std::pair{std::uint8_t{0}, std::array<std::uint8_t, 3>{0, 0, 0}},
                                      std::pair{std::uint8_t{7}, std::array<std::uint8_t, 3>{0, 0, 7}},
                                      std::pair{std::uint8_t{42}, std::array<std::uint8_t, 3>{0, 4, 2}},
                                      std::pair{std::uint8_t{255}, std::array<std::uint8_t, 3>{2, 5, 5}}}) {
    MachineRig rig({0xF533});
    rig.m.V[5] = value;
    rig.m.I = 0xFFFD;
    rig.step();
    EXPECT_EQ((std::array{rig.m.memory[0xFFFD], rig.m.memory[0xFFFE], rig.m.memory[0xFFFF]}), digits);
    EXPECT_EQ(rig.m.I, 0xFFFD);
    EXPECT_EQ(rig.events, (std::vector{MachineEvent::memory_write(0xFFFD, 3)}));
  }
}

// FX1E wraps at 16 bits (0xFFF0 + 0x20 = 0x0010). FX29 takes the low nibble times 5 (0x1A gives
// 0xA, so 0x50 + 50). FX30 takes the value modulo 10 times 10 (123 gives 3, so 0x100 + 30).
TEST(Instruction, IndexLoads) {
  struct Case {
    std::uint16_t opcode;
    std::uint8_t vx;
    std::uint16_t i_before, i_after;
  };
  const Case cases[] = {
      {0xA123, 0, 0, 0x123},        {0xF31E, 0x20, 0xFFF0, 0x0010}, {0xF329, 0x0F, 0, 0x50 + 75},
      {0xF329, 0x1A, 0, 0x50 + 50}, {0xF330, 9, 0, 0x100 + 90},     {0xF330, 123, 0, 0x100 + 30},
  };
  for (const Case& c : cases) {
    MachineRig rig({c.opcode});
    rig.m.V[3] = c.vx;
    rig.m.I = c.i_before;
    rig.step();
    EXPECT_EQ(rig.m.I, c.i_after) << std::format("{:04X}", c.opcode);
  }
}

// F000 at 0x200 reads 0x1234 from 0x202 as one two-byte read, then skips it, leaving PC at 0x204
// with no event.
TEST(Instruction, LongLoadReadsTheFollowingWord) {
  MachineRig rig({0xF000, 0x1234});
  MemoryCapture capture;
  rig.step(&capture);
  EXPECT_EQ(rig.m.I, 0x1234);
  EXPECT_EQ(rig.m.PC, 0x204);
  EXPECT_EQ(capture.reads, (std::vector{MemoryRead{0x202, {0x12, 0x34}}}));
  EXPECT_TRUE(rig.events.empty());
}

// F000 fetched from 0xFFFD leaves PC at 0xFFFF, so the immediate is split between 0xFFFF and
// 0x0000 and recorded as two reads; the skip then takes PC from 0xFFFF to 0x0001.
TEST(Instruction, LongLoadAtTheEndOfMemoryReadsAcrossTheWrap) {
  MachineRig rig({0x0000});
  rig.m.PC = 0xFFFD;
  rig.m.memory[0xFFFD] = 0xF0;
  rig.m.memory[0xFFFE] = 0x00;
  rig.m.memory[0xFFFF] = 0xAB;
  rig.m.memory[0x0000] = 0xCD;
  MemoryCapture capture;
  ASSERT_EQ(rig.step(&capture), StepStatus::ok());
  EXPECT_EQ(rig.m.I, 0xABCD);
  EXPECT_EQ(rig.m.PC, 0x0001);
  EXPECT_EQ(capture.reads, (std::vector{MemoryRead{0xFFFF, {0xAB}}, MemoryRead{0x0000, {0xCD}}}));
}

// The fetch at 0xFFFF takes its low byte from 0x0000, and PC wraps to 0x0001.
TEST(Instruction, FetchWrapsAtTheEndOfMemory) {
  MachineRig rig({0x0000});
  rig.m.PC = 0xFFFF;
  rig.m.memory[0xFFFF] = 0x61;
  rig.m.memory[0x0000] = 0x42;
  rig.step();
  EXPECT_EQ(rig.m.V[1], 0x42);
  EXPECT_EQ(rig.m.PC, 0x0001);
}

// One program runs in order, each check reading state the earlier steps set. F301 selects planes
// 3, and F002 copies the 16 bytes k * 3, so pattern[15] = 45. F43A sets the pitch from V4 = 90,
// F415 and F518 load delay 90 and sound 17, and F607 copies delay into V6.
TEST(Instruction, PlaneAudioPitchTimersAndFlags) {
  MachineRig rig({0xF301, 0xF002, 0xF43A, 0xF415, 0xF518, 0xF607, 0xF275, 0x6000, 0x6100, 0x6200, 0xF185, 0xF001});
  rig.m.I = 0x400;
  for (unsigned k = 0; k < 16; ++k) rig.m.memory[0x400 + k] = static_cast<std::uint8_t>(k * 3);
  rig.m.V = {1, 2, 3, 0, 90, 17, 0};
  MemoryCapture capture;
  rig.step();
  EXPECT_EQ(rig.m.display.plane_mask, 3);
  rig.step(&capture);
  EXPECT_EQ(rig.m.pattern[15], 45);
  ASSERT_EQ(capture.reads.size(), 1u);
  EXPECT_EQ(capture.reads[0].address, 0x400);
  EXPECT_EQ(capture.reads[0].bytes.size(), 16u);
  rig.step();
  EXPECT_EQ(rig.m.audio_pitch, 90);
  rig.step();
  rig.step();
  EXPECT_EQ(rig.m.delay, 90);
  EXPECT_EQ(rig.m.sound, 17);
  EXPECT_EQ(rig.events, (std::vector{MachineEvent::timer_set(90, 0), MachineEvent::timer_set(17, 1)}));
  rig.step();
  EXPECT_EQ(rig.m.V[6], 90);
  // F275 saves V0-V2 = 1, 2, 3; the three 6X00 clear them; F185 restores only V0 and V1; and the
  // final F001 selects no plane.
  for (int i = 0; i < 5; ++i) rig.step();  // F275, clear V0-V2, F185
  EXPECT_EQ(rig.m.flags[0], 1);
  EXPECT_EQ(rig.m.flags[2], 3);
  EXPECT_EQ(rig.m.flags[3], 0);
  EXPECT_EQ(rig.m.V[0], 1);
  EXPECT_EQ(rig.m.V[1], 2);
  EXPECT_EQ(rig.m.V[2], 0);  // FX85 with X = 1 loads only V0 and V1
  rig.step();
  EXPECT_EQ(rig.m.display.plane_mask, 0);
}

// F50A only enters the wait; later steps poll without fetching. With keys 9 and C down, the lower
// one, 9, is latched, and the wait resolves once 9 is up even though C is still down, storing 9 in
// V5.
TEST(Instruction, KeyWaitLatchesTheLowestKeyAndResolvesOnItsRelease) {
  MachineRig rig({0xF50A});
  EXPECT_EQ(rig.step(), StepStatus::ok());
  EXPECT_EQ(rig.m.key_wait, KeyWait::wait_press(5));
  EXPECT_EQ(rig.events, (std::vector{MachineEvent::simple(MachineEvent::Kind::KeyWaitEntered)}));
  rig.events.clear();
  EXPECT_EQ(rig.step(), StepStatus::waiting_for_key());  // nothing down
  EXPECT_EQ(rig.m.key_wait, KeyWait::wait_press(5));
  rig.m.keypad_mask = (1u << 0xC) | (1u << 0x9);
  EXPECT_EQ(rig.step(), StepStatus::waiting_for_key());  // latch
  EXPECT_EQ(rig.m.key_wait, KeyWait::wait_release(5, 0x9));
  rig.m.keypad_mask = 1u << 0x9;
  EXPECT_EQ(rig.step(), StepStatus::waiting_for_key());  // still held
  rig.m.keypad_mask = 1u << 0xC;                         // only a different key down
  EXPECT_EQ(rig.step(), StepStatus::ok());
  EXPECT_EQ(rig.m.V[5], 0x9);
  EXPECT_EQ(rig.m.key_wait, KeyWait::none());
  EXPECT_EQ(rig.events, (std::vector{MachineEvent::key_wait_resolved(0x9)}));
  EXPECT_EQ(rig.m.PC, 0x202);  // polls and the resolution run no instruction
}

// Key 3, already down when F00A runs, is latched on the next poll but resolves only after its
// release; execution then resumes with 6177.
TEST(Instruction, KeyHeldAcrossKeyWaitMustBeReleasedFirst) {
  MachineRig rig({0xF00A, 0x6177});
  rig.m.keypad_mask = 1u << 3;
  rig.step();
  EXPECT_EQ(rig.step(), StepStatus::waiting_for_key());
  EXPECT_EQ(rig.m.key_wait, KeyWait::wait_release(0, 3));
  EXPECT_EQ(rig.step(), StepStatus::waiting_for_key());
  EXPECT_EQ(rig.m.V[0], 0);
  rig.m.keypad_mask = 0;
  EXPECT_EQ(rig.step(), StepStatus::ok());
  EXPECT_EQ(rig.m.V[0], 3);
  rig.step();
  EXPECT_EQ(rig.m.V[1], 0x77);
}

// 00FD sets halted and reports no event; the next step returns Halted from the halt check without
// fetching, so the machine is unchanged and 6177 never runs.
TEST(Instruction, HaltIsStickyAndChangesNothing) {
  MachineRig rig({0x00FD, 0x6177});
  EXPECT_EQ(rig.step(), StepStatus::halted());
  EXPECT_TRUE(rig.m.halted);
  EXPECT_TRUE(rig.events.empty());
  const Chip8Machine halted = rig.m;
  EXPECT_EQ(rig.step(), StepStatus::halted());
  EXPECT_EQ(rig.m, halted);
}

TEST(Instruction, ScreenOpcodesReportTheirEvents) {
  using K = MachineEvent::Kind;
  struct Case {
    std::uint16_t opcode;
    MachineEvent event;
  };
  // 00C0 scrolls by 0 and 00DF by 15, since N is the low nibble of 00CN and 00DN.
  const Case cases[] = {
      {0x00E0, MachineEvent::simple(K::ClearScreen)},  {0x00C0, MachineEvent::scroll_down(0)},
      {0x00C7, MachineEvent::scroll_down(7)},          {0x00DF, MachineEvent::scroll_up(15)},
      {0x00FB, MachineEvent::simple(K::ScrollRight)},  {0x00FC, MachineEvent::simple(K::ScrollLeft)},
      {0x00FE, MachineEvent::simple(K::LoresEnabled)}, {0x00FF, MachineEvent::simple(K::HiresEnabled)},
  };
  for (const Case& c : cases) {
    for (const std::uint8_t mask : {0, 1, 3}) {  // with mask 0 the event is still reported
      MachineRig rig({c.opcode});
      rig.m.display.plane_mask = mask;
      EXPECT_EQ(rig.step(), StepStatus::ok());
      EXPECT_EQ(rig.events, (std::vector{c.event})) << std::format("{:04X}", c.opcode);
    }
  }
}

// V1 = 200 and V2 = 33 are reported as given, not reduced to the screen. Drawing glyph 0 twice at
// the same place makes the second draw collide, so VF goes from 7 to 0 and then to 1.
TEST(Instruction, DrawSetsVfFromCollisionAndReportsRawCoordinates) {
  MachineRig rig({0xD125, 0xD125});
  rig.m.V[1] = 200;
  rig.m.V[2] = 33;
  rig.m.V[0xF] = 7;
  rig.m.I = kSmallFontAddress;  // glyph 0
  rig.step();
  EXPECT_EQ(rig.m.V[0xF], 0);
  rig.step();
  EXPECT_EQ(rig.m.V[0xF], 1);
  EXPECT_EQ(rig.events, (std::vector{MachineEvent::draw(200, 33, 5, false), MachineEvent::draw(200, 33, 5, true)}));
}

// DFF1 uses VF as both coordinates; op_drw reads them before writing the collision flag, so the
// event reports 3, 3 rather than the flag.
TEST(Instruction, DrawWithVfAsCoordinateReadsItBeforeWritingTheFlag) {
  MachineRig rig({0xDFF1});
  rig.m.V[0xF] = 3;
  rig.m.I = kSmallFontAddress;
  rig.step();
  EXPECT_EQ(rig.events, (std::vector{MachineEvent::draw(3, 3, 1, false)}));
  EXPECT_EQ(rig.m.display.planes[0][6 * 128 + 6], 1);
}

TEST(Instruction, DrawWithBothPlanesReadsSixtyFourBytesPlaneZeroFirst) {
  MachineRig rig({0xD120});
  rig.m.display.plane_mask = 3;
  rig.m.I = 0x400;
  for (unsigned k = 0; k < 64; ++k) rig.m.memory[0x400 + k] = k < 32 ? 0x80 : 0x01;
  MemoryCapture capture;
  rig.step(&capture);
  ASSERT_EQ(capture.reads.size(), 1u);
  EXPECT_EQ(capture.reads[0].address, 0x400);
  EXPECT_EQ(capture.reads[0].bytes.size(), 64u);
  // Plane 0 got the left column of each 16-pixel row, plane 1 the rightmost.
  EXPECT_EQ(rig.m.display.planes[0][0], 1);
  EXPECT_EQ(rig.m.display.planes[1][0], 0);
  EXPECT_EQ(rig.m.display.planes[1][2 * 15], 1);
  EXPECT_EQ(rig.m.display.planes[0][2 * 15], 0);
}

// With no plane selected nothing is read, yet VF is still cleared from 1 and a draw event is still
// reported.
TEST(Instruction, DrawWithNoPlaneRecordsNoReadAndClearsVf) {
  MachineRig rig({0xD125});
  rig.m.display.plane_mask = 0;
  rig.m.V[0xF] = 1;
  MemoryCapture capture;
  rig.step(&capture);
  EXPECT_TRUE(capture.reads.empty());
  EXPECT_EQ(rig.m.V[0xF], 0);
  EXPECT_EQ(rig.events, (std::vector{MachineEvent::draw(0, 0, 5, false)}));
}

// The write record keeps the four bytes before (0xE0-0xE3) and after (V0-V3) and emits one
// memory_write event; a store records no read.
TEST(Instruction, CapturedWritesKeepTheBytesBeforeAndAfter) {
  MachineRig rig({0xF355});
  rig.m.I = 0x400;
  rig.m.V = {1, 2, 3, 4};
  for (unsigned k = 0; k < 4; ++k) rig.m.memory[0x400 + k] = static_cast<std::uint8_t>(0xE0 + k);
  MemoryCapture capture;
  rig.step(&capture);
  EXPECT_EQ(rig.events, (std::vector{MachineEvent::memory_write(0x400, 4)}));
  EXPECT_EQ(capture.writes, (std::vector{MemoryWrite{0x400, {0xE0, 0xE1, 0xE2, 0xE3}, {1, 2, 3, 4}}}));
  EXPECT_TRUE(capture.reads.empty());
}

TEST(Instruction, CapturedReadsCopyTheBytesOfLoads) {
  MachineRig rig({0xF165, 0x5013});
  rig.m.I = 0x400;
  rig.m.memory[0x400] = 9;
  rig.m.memory[0x401] = 8;
  MemoryCapture capture;
  rig.step(&capture);
  rig.m.I = 0x400;
  rig.step(&capture);
  EXPECT_EQ(capture.reads, (std::vector{MemoryRead{0x400, {9, 8}}, MemoryRead{0x400, {9, 8}}}));
}

}  // namespace
}  // namespace chip8
