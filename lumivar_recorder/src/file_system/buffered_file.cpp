/*
 * Buffers writes in front of a WritableFile; flush and release push the gathered bytes to it, and
 * release then hands the file out.
 */
#include "lumivar_recorder/file_system/buffered_file.hpp"

#include <cstring>
#include <utility>

namespace lumivar::recorder {

BufferedFile::BufferedFile(std::unique_ptr<WritableFile> file, std::size_t buffer_size)
    : file_(std::move(file)), buffer_(buffer_size) {}

SystemResult<void> BufferedFile::write(ByteView bytes) {
  // Example: buffer 8, used 5, a 3-byte write fills it to 8 with no write to the file.
  if (bytes.size() <= buffer_.size() - used_) {
    std::memcpy(buffer_.data() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
    return {};
  }
  if (SystemResult<void> flushed = flush(); !flushed) return flushed;
  // The buffer is empty here, so a write of at least its size goes through directly.
  if (bytes.size() >= buffer_.size()) return file_->write(bytes);
  std::memcpy(buffer_.data(), bytes.data(), bytes.size());
  used_ = bytes.size();
  return {};
}

SystemResult<void> BufferedFile::flush() {
  if (used_ == 0) return {};
  const std::size_t used = used_;
  // Reset before writing, so a failed write still leaves the buffer empty.
  used_ = 0;
  return file_->write(ByteView(buffer_.data(), used));
}

SystemResult<std::unique_ptr<WritableFile>> BufferedFile::release() {
  if (SystemResult<void> flushed = flush(); !flushed) return std::unexpected(flushed.error());
  return std::move(file_);
}

}  // namespace lumivar::recorder
