#pragma once
// A WritableFile behind a fixed-size write buffer: small writes gather in the
// buffer, a write that does not fit flushes it, and a write at least as large
// as the buffer goes to the file directly, so whole blocks are never copied.

#include <cstddef>
#include <memory>
#include <vector>

#include "lumivar_core/value/byte_string.hpp"
#include "lumivar_recorder/file_system/file_system.hpp"

namespace lumivar::recorder {

class BufferedFile {
 public:
  BufferedFile(std::unique_ptr<WritableFile> file, std::size_t buffer_size);

  [[nodiscard]] SystemResult<void> write(ByteView bytes);
  // Writes out what the buffer holds.
  [[nodiscard]] SystemResult<void> flush();
  // Flushes, then hands out the file (to be synchronised and closed
  // elsewhere); nothing may be written afterwards.
  [[nodiscard]] SystemResult<std::unique_ptr<WritableFile>> release();

 private:
  std::unique_ptr<WritableFile> file_;
  std::vector<std::uint8_t> buffer_;
  std::size_t used_ = 0;
};

}  // namespace lumivar::recorder
