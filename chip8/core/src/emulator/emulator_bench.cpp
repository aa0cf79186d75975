// Plain frame-mode execution (statistics on, observation off) of two looping
// programs, against a bare dispatch loop that runs the same programs with the
// same semantics but keeps no events, statuses or statistics.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <span>
#include <vector>

#include "chip8_core/emulator/emulator.hpp"
#include "chip8_core/state_codec/state_codec.hpp"
#include "chip8_core/testing/benchmark_roms.hpp"

namespace chip8 {
namespace {

// Times Chip8Emulator::run_frame on two looping ROMs against bare_step, a switch over just the
// opcodes those ROMs use that keeps no statuses, events or statistics. Before timing, run_emulator
// runs 50 frames of both paths from the same booted machine and skips the benchmark unless their
// encoded states match. Each benchmark reports executed cycles as items processed. This one
// constant sets both the emulator's frame length and the bare loop's inner count, so a frame of
// either path covers the same cycles.
constexpr std::uint32_t kCyclesPerFrame = 1000;

// Just the opcodes the two programs use; anything else stops the loop.
bool bare_step(Chip8Machine& m) {
  // PC moves past the opcode before it executes, so a skip adds 2 more and a CALL pushes the
  // address after itself.
  const std::uint16_t op = read_word(m.memory, m.PC);
  m.PC = static_cast<std::uint16_t>(m.PC + 2);
  // Fields of the word, e.g. 0xD125 gives x=1, y=2, nn=0x25, nnn=0x125.
  const unsigned x = (op >> 8) & 0xF;
  const unsigned y = (op >> 4) & 0xF;
  const auto nn = static_cast<std::uint8_t>(op);
  const auto nnn = static_cast<std::uint16_t>(op & 0xFFF);
  // vx is a reference, so writes land in the register; vy is a copy taken before any write.
  std::uint8_t& vx = m.V[x];
  const std::uint8_t vy = m.V[y];
  switch (op >> 12) {
    case 0x0:
      // Only 00EE is handled in this group; an empty stack returns false.
      if (op != 0x00EE || m.SP == 0) return false;
      m.PC = m.stack[--m.SP];
      return true;
    case 0x1: m.PC = nnn; return true;
    case 0x2:
      // A full stack stops the loop instead of pushing.
      if (m.SP >= kStackDepth) return false;
      m.stack[m.SP++] = m.PC;
      m.PC = nnn;
      return true;
    case 0x3:
      // The skip adds 2 to the already advanced PC, e.g. at 0x300 PC ends at 0x304.
      if (vx == nn) m.PC = static_cast<std::uint16_t>(m.PC + 2);
      return true;
    case 0x4:
      if (vx != nn) m.PC = static_cast<std::uint16_t>(m.PC + 2);
      return true;
    case 0x5:
      if (vx == vy) m.PC = static_cast<std::uint16_t>(m.PC + 2);
      return true;
    case 0x6: vx = nn; return true;
    case 0x7: vx = static_cast<std::uint8_t>(vx + nn); return true;
    case 0x8:
      switch (op & 0xF) {
        case 0x0: vx = vy; return true;
        case 0x1: vx |= vy; return true;
        case 0x2: vx &= vy; return true;
        case 0x3: vx ^= vy; return true;
        case 0x4: {
          // The sum is computed in unsigned so the carry survives, e.g. 200+100=300 leaves vx=44
          // and VF=1; VF is written last, so with x=F the flag wins.
          const unsigned s = vx + vy;
          vx = static_cast<std::uint8_t>(s);
          m.V[0xF] = s > 0xFF;
          return true;
        }
        case 0x5: {
          // The no-borrow flag is taken before vx changes, e.g. 5-7 leaves vx=254 and VF=0.
          const bool nb = vx >= vy;
          vx = static_cast<std::uint8_t>(vx - vy);
          m.V[0xF] = nb;
          return true;
        }
        // Shifts read VY, and VF is set before vx, so with x=F the shifted value replaces the
        // flag.
        case 0x6:
          m.V[0xF] = vy & 1;
          vx = static_cast<std::uint8_t>(vy >> 1);
          return true;
        case 0xE:
          m.V[0xF] = static_cast<std::uint8_t>(vy >> 7);
          vx = static_cast<std::uint8_t>(vy << 1);
          return true;
        default: return false;
      }
    case 0x9:
      if (vx != vy) m.PC = static_cast<std::uint16_t>(m.PC + 2);
      return true;
    case 0xA: m.I = nnn; return true;
    case 0xD: {
      // The sprite's bytes must end at or before 0x10000, or the loop stops instead of reading
      // past memory.
      const std::size_t length = sprite_bytes_per_plane(op & 0xF);
      if (m.I + length > 0x10000) return false;
      const std::uint8_t xv = vx;
      // VF takes whatever draw_sprite returns.
      m.V[0xF] = m.display.draw_sprite(xv, vy, static_cast<std::uint8_t>(op & 0xF),
                                       std::span(m.memory).subspan(m.I, length), m.quirks.clip_sprites);
      return true;
    }
    case 0xF:
      switch (nn) {
        case 0x1E: m.I = static_cast<std::uint16_t>(m.I + vx); return true;
        // Glyphs are 5 bytes apart and only the low nibble counts, e.g. vx=0x13 gives
        // kSmallFontAddress+15.
        case 0x29: m.I = static_cast<std::uint16_t>(kSmallFontAddress + 5 * (vx & 0xF)); return true;
        case 0x33:
          if (m.I > 0xFFFD) return false;
          m.memory[m.I] = vx / 100;
          m.memory[m.I + 1] = vx / 10 % 10;
          m.memory[m.I + 2] = vx % 10;
          return true;
        case 0x55:
          if (m.I + x > 0xFFFF) return false;
          for (unsigned i = 0; i <= x; ++i) m.memory[m.I + i] = m.V[i];
          m.I = static_cast<std::uint16_t>(m.I + x + 1);
          return true;
        case 0x65:
          if (m.I + x > 0xFFFF) return false;
          for (unsigned i = 0; i <= x; ++i) m.V[i] = m.memory[m.I + i];
          m.I = static_cast<std::uint16_t>(m.I + x + 1);
          return true;
        default: return false;
      }
    default: return false;
  }
}

// Boots with the chip8 preset and seed 1, then sets the 1000-cycle frame.
Chip8Emulator make_emulator(const std::vector<std::uint8_t>& rom) {
  Chip8Emulator emulator = *Chip8Emulator::create(rom, *find_quirk_preset("chip8"), 1);
  emulator.set_cycles_per_frame(kCyclesPerFrame);
  return emulator;
}

// Both loops must end in the same machine state, or the comparison means nothing.
bool bare_loop_matches_emulator(const std::vector<std::uint8_t>& rom) {
  Chip8Emulator emulator = make_emulator(rom);
  // Copies the booted machine, so both paths start from the same memory, registers and quirks.
  Chip8Machine bare = emulator.machine();
  for (int frame = 0; frame < 50; ++frame) {
    // Any frame that stops early, or a bare step outside the subset, makes the check fail.
    if (!emulator.run_frame().completed()) return false;
    for (std::uint32_t c = 0; c < kCyclesPerFrame; ++c) {
      if (!bare_step(bare)) return false;
    }
    // The bare loop copies the emulator's end-of-frame tick: each running timer drops by one.
    if (bare.delay > 0) --bare.delay;
    if (bare.sound > 0) --bare.sound;
  }
  // The check compares encoded state images rather than fields one by one.
  return encode_state(capture_machine_state(bare)) == encode_state(emulator.capture_state());
}

void run_emulator(benchmark::State& state, const std::vector<std::uint8_t>& rom) {
  if (!bare_loop_matches_emulator(rom)) {
    state.SkipWithError("the bare loop and the emulator disagree");
    return;
  }
  // A fresh emulator, because the check ran its own for 50 frames.
  Chip8Emulator emulator = make_emulator(rom);
  std::int64_t cycles = 0;
  for (auto _ : state) {
    FrameOutcome outcome = emulator.run_frame();
    benchmark::DoNotOptimize(outcome);
    // With every frame completing, this adds 1000 per iteration.
    cycles += outcome.cycles_run;
  }
  state.SetItemsProcessed(cycles);
  // Reports the coverage edges the timed run reached.
  state.counters["unique_edges"] = static_cast<double>(emulator.unique_edges());
}

void run_bare(benchmark::State& state, const std::vector<std::uint8_t>& rom) {
  // Takes a copy of a freshly booted machine; the temporary emulator is not kept.
  Chip8Machine m = make_emulator(rom).machine();
  std::int64_t cycles = 0;
  for (auto _ : state) {
    for (std::uint32_t c = 0; c < kCyclesPerFrame; ++c) {
      // bare_step has no status, so leaving its subset can only abort the benchmark.
      if (!bare_step(m)) [[unlikely]] {
        state.SkipWithError("bare loop left its opcode subset");
        return;
      }
    }
    if (m.delay > 0) --m.delay;
    if (m.sound > 0) --m.sound;
    // Keeps the loop's work observable to the optimizer.
    benchmark::DoNotOptimize(m.PC);
    cycles += kCyclesPerFrame;
  }
  state.SetItemsProcessed(cycles);
}

void BM_EmulatorAluLoop(benchmark::State& state) { run_emulator(state, testing::alu_loop_rom()); }
void BM_EmulatorDrawLoop(benchmark::State& state) { run_emulator(state, testing::draw_loop_rom()); }
void BM_BareAluLoop(benchmark::State& state) { run_bare(state, testing::alu_loop_rom()); }
void BM_BareDrawLoop(benchmark::State& state) { run_bare(state, testing::draw_loop_rom()); }

BENCHMARK(BM_EmulatorAluLoop);
BENCHMARK(BM_BareAluLoop);
BENCHMARK(BM_EmulatorDrawLoop);
BENCHMARK(BM_BareDrawLoop);

}  // namespace
}  // namespace chip8
