#include "chip8_core/machine/heap_array.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "chip8_core/emulator/emulator.hpp"
#include "chip8_core/machine/cpu.hpp"
#include "chip8_core/state_codec/state_codec.hpp"

namespace chip8 {
namespace {

TEST(HeapArray, HasTheValueSemanticsOfAnArray) {
  HeapArray<std::uint16_t, 1000> a;
  EXPECT_EQ(a.size(), 1000u);
  for (std::uint16_t value : a) EXPECT_EQ(value, 0);  // zero-filled, like std::array{}

  a[7] = 70;
  HeapArray<std::uint16_t, 1000> copy = a;
  EXPECT_EQ(copy, a);
  copy[7] = 71;  // a copy owns its elements
  EXPECT_EQ(a[7], 70);
  EXPECT_NE(copy, a);
  copy = a;
  EXPECT_EQ(copy, a);

  HeapArray<std::uint16_t, 1000> moved = std::move(copy);
  EXPECT_EQ(moved[7], 70);
  copy = moved;  // a moved-from array may be assigned to again
  EXPECT_EQ(copy, moved);

  a.fill(3);
  const std::span<const std::uint16_t> view(a);
  EXPECT_EQ(view.size(), 1000u);
  EXPECT_EQ(view[999], 3);
}

// The objects a run holds in locals stay small, whatever their arrays hold: a
// run must fit in a thread with a small stack.
TEST(HeapArray, MachineImageAndEmulatorLiveOffTheStack) {
  static_assert(sizeof(Chip8Machine) < 512);
  static_assert(sizeof(MachineStateImage) < 512);
  static_assert(sizeof(EmulatorStatistics) < 512);
  static_assert(sizeof(Chip8Emulator) < 1024);
  const Chip8Machine machine = *boot(std::vector<std::uint8_t>{0x12, 0x00}, QuirkFlags{}, 1);
  EXPECT_EQ(machine.memory.size(), kMemorySize);
  EXPECT_EQ(machine.memory[kProgramStart], 0x12);
}

}  // namespace
}  // namespace chip8
