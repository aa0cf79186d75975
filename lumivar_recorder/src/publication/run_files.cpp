/*
 * Writes run documents to new files and picks unique staging directories. A staging name joins the
 * process ID, the current time in nanoseconds and a process-wide counter, and
 * allocate_staging_directory keeps trying fresh names only while creation fails because the name
 * already exists.
 */
#include "lumivar_recorder/publication/run_files.hpp"

#include <atomic>
#include <cerrno>
#include <format>

#include "lumivar_recorder/file_system/paths.hpp"

namespace lumivar::recorder {
namespace {

// Shared by every run of the process; see next_staging_name.
std::atomic<std::uint64_t> staging_counter{0};

}  // namespace

// create_exclusive makes the write fail if the path already exists, so no existing document is
// overwritten. sync runs before close, and any step's error stops the sequence.
Result<void> write_run_file(FileSystem& file_system, const std::string& path, std::string_view text) {
  auto file = file_system.create_exclusive(path);
  if (!file) return io_failed(file.error());
  if (SystemResult<void> written = (*file)->write(as_bytes(text)); !written) return io_failed(written.error());
  if (SystemResult<void> synced = (*file)->sync(); !synced) return io_failed(synced.error());
  if (SystemResult<void> closed = (*file)->close(); !closed) return io_failed(closed.error());
  return {};
}

std::string next_staging_name(FileSystem& file_system) {
  // Relaxed ordering suffices because only the counter values need to be distinct, with no
  // ordering relative to other memory.
  const std::uint64_t attempt = staging_counter.fetch_add(1, std::memory_order_relaxed);
  return std::format("run-{}-{}-{}", file_system.process_id(), file_system.unix_time_nanoseconds(), attempt);
}

Result<std::string> allocate_staging_directory(FileSystem& file_system, const std::string& staging_root) {
  for (int attempt = 0; attempt < kStagingAttempts; ++attempt) {
    std::string path = join_path(staging_root, next_staging_name(file_system));
    SystemResult<void> made = file_system.create_directory(path);
    if (made) return path;
    // Any error other than EEXIST stops at once; only a name that is already taken moves on to the
    // next attempt.
    if (made.error().code != EEXIST) return io_failed(made.error());
  }
  return fail("could not allocate a unique staging directory");
}

}  // namespace lumivar::recorder
