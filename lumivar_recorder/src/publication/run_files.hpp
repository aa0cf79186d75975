#pragma once
// The files and directories of a run around its segments: the three JSON
// documents, written exclusively and synchronised once each, read back with
// an 8192-byte buffer, and the private staging directory a run is written
// in before it is published.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "lumivar_core/error/error.hpp"
#include "lumivar_core/json/json_reader.hpp"
#include "lumivar_recorder/file_system/file_system.hpp"
#include "lumivar_recorder/segment/segment_errors.hpp"

namespace lumivar::recorder {

inline constexpr std::string_view kManifestFileName = "manifest.json";
inline constexpr std::string_view kEvidenceReceiptFileName = "evidence-receipt.json";
inline constexpr std::string_view kRecorderReceiptFileName = "recorder-receipt.json";
inline constexpr std::string_view kStagingDirectoryName = ".staging";
inline constexpr std::size_t kRunFileReadBufferBytes = 8192;
inline constexpr int kStagingAttempts = 16;

// Creates the file exclusively, writes the text, synchronises and closes it.
[[nodiscard]] Result<void> write_run_file(FileSystem& file_system, const std::string& path, std::string_view text);

// Reads a whole JSON document with read_fn(JsonReader&) -> Result<T>.
template <class T, class ReadFn>
[[nodiscard]] Result<T> read_run_file(FileSystem& file_system, const std::string& path, ReadFn&& read_fn) {
  SystemResult<std::string> text = file_system.read_file(path, kRunFileReadBufferBytes);
  if (!text) return io_failed(text.error());
  Result<T> document = read_required_document<T>(*text, std::forward<ReadFn>(read_fn));
  if (!document) return codec_failed(document.error().message);
  return document;
}

// "run-<process ID>-<nanoseconds since the epoch>-<counter>"; the counter is
// process-wide and grows by one on every call, so two runs started in the
// same process at the same instant still get different names.
[[nodiscard]] std::string next_staging_name(FileSystem& file_system);

// Creates a new directory inside `staging_root` (which must exist), trying up
// to 16 names; a name already taken tries the next one.
[[nodiscard]] Result<std::string> allocate_staging_directory(FileSystem& file_system, const std::string& staging_root);

}  // namespace lumivar::recorder
