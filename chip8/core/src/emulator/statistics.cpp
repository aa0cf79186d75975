#include "chip8_core/emulator/statistics.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace chip8 {
namespace {

constexpr std::size_t kInitialSlots = 256;  // room for the jump, call and return edges of most programs

}  // namespace

void AddressSet::insert_range(std::uint16_t address, std::uint16_t length) {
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
    bytes[i] = static_cast<std::uint8_t>(words_[i / 8] >> (8 * (i % 8)));
  }
  return bytes;
}

EdgeHashSet::EdgeHashSet()
    : slots_(kInitialSlots, kEmptySlot), hash_shift_(32 - static_cast<unsigned>(std::countr_zero(kInitialSlots))) {}

bool EdgeHashSet::contains(std::uint16_t from, std::uint16_t to) const {
  const std::uint32_t k = key(from, to);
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
    if (k != kEmptySlot) out.emplace_back(static_cast<std::uint16_t>(k >> 16), static_cast<std::uint16_t>(k));
  }
}

void EdgeHashSet::add(std::size_t slot, std::uint32_t k) {
  slots_[slot] = k;
  ++count_;
  if (count_ * 2 > slots_.size()) grow();
}

void EdgeHashSet::grow() {
  std::vector<std::uint32_t> old = std::move(slots_);
  slots_.assign(old.size() * 2, kEmptySlot);
  hash_shift_ -= 1;
  for (const std::uint32_t k : old) {
    if (k == kEmptySlot) continue;
    std::size_t slot = slot_of(k);
    while (slots_[slot] != kEmptySlot) slot = (slot + 1) & (slots_.size() - 1);
    slots_[slot] = k;
  }
}

bool operator==(const EdgeHashSet& a, const EdgeHashSet& b) {
  if (a.count_ != b.count_) return false;
  for (const std::uint32_t k : a.slots_) {
    if (k != EdgeHashSet::kEmptySlot &&
        !b.contains(static_cast<std::uint16_t>(k >> 16), static_cast<std::uint16_t>(k))) {
      return false;
    }
  }
  return true;
}

namespace {

constexpr std::uint64_t kEveryByte = 0x0101010101010101ull;

// The sum of a word's eight bytes, each below 32: the multiplication adds
// every byte into the top one. The baseline x86-64 target has no population
// count instruction (std::popcount becomes a library call per word), and most
// words of a run's marks are zero anyway, so both counts below skip zero
// words and add bits per byte instead.
constexpr std::size_t byte_sum(std::uint64_t word) { return static_cast<std::size_t>((word * kEveryByte) >> 56); }

}  // namespace

std::size_t StepCoverage::executed_count() const {
  std::size_t count = 0;
  for (std::size_t offset = 0; offset < marks_.size(); offset += sizeof(std::uint64_t)) {
    std::uint64_t word = 0;
    std::memcpy(&word, marks_.data() + offset, sizeof(word));
    if (word == 0) continue;
    count += byte_sum(word & (kEveryByte * kExecuted));
  }
  return count;
}

bool StepCoverage::has_transition(std::uint16_t from, std::uint16_t to) const {
  switch (static_cast<std::uint16_t>(to - from)) {
    case 2: return (marks_[from] & kFallThrough) != 0;
    case 4: return (marks_[from] & kSkip) != 0;
    case 0: return (marks_[from] & kSelf) != 0;
    default: return other_edges_.contains(from, to);
  }
}

std::size_t StepCoverage::transition_count() const {
  static_assert(decltype(marks_)::size() % sizeof(std::uint64_t) == 0);
  static_assert(kFallThrough == 2 && kSkip == 4 && kSelf == 8, "edge marks are bits 1 to 3");
  std::size_t count = other_edges_.size();
  for (std::size_t offset = 0; offset < marks_.size(); offset += sizeof(std::uint64_t)) {
    std::uint64_t word = 0;
    std::memcpy(&word, marks_.data() + offset, sizeof(word));
    if (word == 0) continue;
    // Per byte, the edge bits 1, 2 and 3 moved to bit 0 and added: at most 3.
    count += byte_sum(((word >> 1) & kEveryByte) + ((word >> 2) & kEveryByte) + ((word >> 3) & kEveryByte));
  }
  return count;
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
  std::ranges::sort(pairs);
  return pairs;
}

void StepCoverage::clear() {
  marks_.fill(0);
  other_edges_.clear();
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
