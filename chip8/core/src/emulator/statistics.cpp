/*
 * Implements the out-of-line parts of the run statistics. Addresses live in a 65,536-bit set
 * stored as 64-bit words. Jump, call and return edges go to an open-addressing hash set of packed
 * (from, to) keys, which doubles whenever it becomes more than half full. Step coverage combines
 * per-address mark bytes with that hash set: a query is routed by its 16-bit delta, and the
 * transition list merges hash pairs with edges decoded from the marks before sorting. Each clear
 * resets the counters that belong to its container, so sizes stay in line with the contents.
 */
#include "chip8_core/emulator/statistics.hpp"

#include <algorithm>
#include <bit>

namespace chip8 {
namespace {

// Must be a power of two, because the probe mask `size - 1` and the countr_zero-based shift both
// assume it.
constexpr std::size_t kInitialSlots = 256;  // room for the jump, call and return edges of most programs

}  // namespace

void AddressSet::insert_range(std::uint16_t address, std::uint16_t length) {
  // The cast wraps the sum, so address 0xFFFE with length 4 inserts 0xFFFE, 0xFFFF, 0x0000 and
  // 0x0001; a length of 0 inserts nothing.
  for (std::uint16_t i = 0; i < length; ++i) insert(static_cast<std::uint16_t>(address + i));
}

std::size_t AddressSet::size() const {
  std::size_t count = 0;
  // Most words are zero: skipping them saves a population count call each.
  for (const std::uint64_t word : words_) {
    if (word != 0) count += static_cast<std::size_t>(std::popcount(word));
  }
  return count;
}

std::vector<std::uint8_t> AddressSet::bitmap() const {
  std::vector<std::uint8_t> bytes(words_.size() * sizeof(std::uint64_t));
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Byte i takes bits 8*(i%8) and up of word i/8, which gives little-endian order on any host.
    // Address 0x0009 is bit 9 of word 0, and it lands in bit 1 of byte 1.
    bytes[i] = static_cast<std::uint8_t>(words_[i / 8] >> (8 * (i % 8)));
  }
  return bytes;
}

EdgeHashSet::EdgeHashSet()
    : slots_(kInitialSlots, kEmptySlot), hash_shift_(32 - static_cast<unsigned>(std::countr_zero(kInitialSlots))) {}

bool EdgeHashSet::contains(std::uint16_t from, std::uint16_t to) const {
  const std::uint32_t k = key(from, to);
  // The loop ends because the table is never more than half full, so probing always reaches an
  // empty slot.
  for (std::size_t slot = slot_of(k);; slot = (slot + 1) & (slots_.size() - 1)) {
    if (slots_[slot] == k) return true;
    if (slots_[slot] == kEmptySlot) return false;
  }
}

void EdgeHashSet::clear() {
  std::ranges::fill(slots_, kEmptySlot);
  count_ = 0;
}

void EdgeHashSet::append_pairs(std::vector<std::pair<std::uint16_t, std::uint16_t>>& out) const {
  for (const std::uint32_t k : slots_) {
    // The high 16 bits are `from` and the low 16 bits are `to`, the inverse of key().
    if (k != kEmptySlot) out.emplace_back(static_cast<std::uint16_t>(k >> 16), static_cast<std::uint16_t>(k));
  }
}

void EdgeHashSet::add(std::size_t slot, std::uint32_t k) {
  slots_[slot] = k;
  ++count_;
  // With 256 slots, the 129th distinct insert triggers growth.
  if (count_ * 2 > slots_.size()) grow();
}

void EdgeHashSet::grow() {
  std::vector<std::uint32_t> old = std::move(slots_);
  slots_.assign(old.size() * 2, kEmptySlot);
  // Doubling the table adds one index bit, so the shift drops by one to keep slot_of inside the
  // new size. The old keys are distinct, so reinsertion skips the duplicate check and count_ stays
  // the same.
  hash_shift_ -= 1;
  for (const std::uint32_t k : old) {
    if (k == kEmptySlot) continue;
    std::size_t slot = slot_of(k);
    while (slots_[slot] != kEmptySlot) slot = (slot + 1) & (slots_.size() - 1);
    slots_[slot] = k;
  }
}

bool operator==(const EdgeHashSet& a, const EdgeHashSet& b) {
  // Neither set holds duplicates, so equal counts plus every key of `a` being found in `b` means
  // equal sets, even when their slot layouts differ.
  if (a.count_ != b.count_) return false;
  for (const std::uint32_t k : a.slots_) {
    if (k != EdgeHashSet::kEmptySlot &&
        !b.contains(static_cast<std::uint16_t>(k >> 16), static_cast<std::uint16_t>(k))) {
      return false;
    }
  }
  return true;
}

bool StepCoverage::has_transition(std::uint16_t from, std::uint16_t to) const {
  // The delta wraps in 16 bits, so (0xFFFF, 0x0001) has delta 2 and is a fall-through mark. Deltas
  // 1, 3 and above 4 go to the hash set, the same routing as kEdgeMarks in record.
  switch (static_cast<std::uint16_t>(to - from)) {
    case 2: return (marks_[from] & kFallThrough) != 0;
    case 4: return (marks_[from] & kSkip) != 0;
    case 0: return (marks_[from] & kSelf) != 0;
    default: return other_edges_.contains(from, to);
  }
}

std::vector<std::uint8_t> StepCoverage::executed_bitmap() const {
  std::vector<std::uint8_t> bytes(marks_.size() / 8, 0);
  for (std::size_t address = 0; address < marks_.size(); ++address) {
    if ((marks_[address] & kExecuted) != 0) bytes[address >> 3] |= static_cast<std::uint8_t>(1u << (address & 7));
  }
  return bytes;
}

std::vector<std::pair<std::uint16_t, std::uint16_t>> StepCoverage::transitions() const {
  std::vector<std::pair<std::uint16_t, std::uint16_t>> pairs;
  // The count is exact, because every counted edge is appended exactly once below.
  pairs.reserve(transition_count());
  other_edges_.append_pairs(pairs);
  for (std::size_t index = 0; index < marks_.size(); ++index) {
    const std::uint8_t mark = marks_[index];
    if ((mark & (kFallThrough | kSkip | kSelf)) == 0) continue;
    const auto from = static_cast<std::uint16_t>(index);
    if ((mark & kSelf) != 0) pairs.emplace_back(from, from);
    if ((mark & kFallThrough) != 0) pairs.emplace_back(from, static_cast<std::uint16_t>(from + 2));
    if ((mark & kSkip) != 0) pairs.emplace_back(from, static_cast<std::uint16_t>(from + 4));
  }
  // Hash pairs arrive in slot order and mark pairs in address order, so one sort gives the (from,
  // to) order.
  std::ranges::sort(pairs);
  return pairs;
}

void StepCoverage::clear() {
  marks_.fill(0);
  other_edges_.clear();
  // The counters are zeroed together with the marks, because record only updates them when a mark
  // bit is new.
  executed_count_ = 0;
  mark_edge_count_ = 0;
}

void EmulatorStatistics::clear() {
  coverage.clear();
  written_addresses.clear();
  max_stack_depth = 0;
  draw_count = 0;
  collision_count = 0;
  input_opcode_count = 0;
}

}  // namespace chip8
