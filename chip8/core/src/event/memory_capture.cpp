/*
 * Copies observed block accesses into the active capture. Reads are stored as the bytes that were
 * read. Writes are stored as before and after bytes, and keep_before must have saved the before
 * bytes when the record was built. An oversized block or a missing before copy ends the run
 * through lumivar::fatal.
 */
#include "chip8_core/event/memory_capture.hpp"

#include <algorithm>

#include "lumivar_core/error/error.hpp"

namespace chip8 {

void append_capture_read(MemoryCapture& capture, std::uint16_t address, std::span<const std::uint8_t> bytes) {
  capture.reads.push_back(MemoryRead{address, std::vector<std::uint8_t>(bytes.begin(), bytes.end())});
}

void MemoryWriteRecord::keep_before(std::span<const std::uint8_t> block) {
  if (block.size() > kMaxLength) lumivar::fatal("CHIP-8 memory write is longer than 16 bytes");
  std::ranges::copy(block, before_.begin());
  has_before_ = true;
}

void MemoryWriteRecord::append_capture_write(std::span<const std::uint8_t> block) {
  if (!has_before_) lumivar::fatal("observed CHIP-8 memory write is missing its before bytes");
  capture_->writes.push_back(MemoryWrite{
      address_,
      std::vector<std::uint8_t>(before_.begin(), before_.begin() + static_cast<std::ptrdiff_t>(length_)),
      std::vector<std::uint8_t>(block.begin(), block.end()),
  });
}

}  // namespace chip8
