#pragma once
// The file and process services the recorder uses, behind one small interface
// so tests can fail any single call and check that nothing partial is ever
// published. Errors are the operating system's errno values; the recorder
// turns them into its "segment I/O failed: ..." messages.
//
// Only the calls that change the file system can be made to fail in tests
// (directory creation, exclusive file creation, writes, fsyncs of files and of
// directories, renames); reads, listings and metadata lookups are plain.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "lumivar_core/value/byte_string.hpp"

namespace lumivar::recorder {

struct SystemError {
  int code = 0;  // an errno value

  friend bool operator==(const SystemError&, const SystemError&) = default;
};

template <class T>
using SystemResult = std::expected<T, SystemError>;

// The system's text for an errno value ("No such file or directory").
[[nodiscard]] std::string system_error_text(SystemError error);

// A file opened for writing by FileSystem::create_exclusive. Destroying it
// closes it if close was not called.
class WritableFile {
 public:
  virtual ~WritableFile() = default;
  // Writes all of the bytes (a short write is continued, EINTR retried).
  [[nodiscard]] virtual SystemResult<void> write(ByteView bytes) = 0;
  // fsync: the file's data and metadata reach storage.
  [[nodiscard]] virtual SystemResult<void> sync() = 0;
  // Closes the file; nothing may be called afterwards.
  [[nodiscard]] virtual SystemResult<void> close() = 0;
};

enum class PathKind : std::uint8_t { Missing, Directory, RegularFile, Other };

struct DirectoryEntry {
  std::string name;
  PathKind kind = PathKind::Other;  // symbolic links are Other, never followed
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // What the path names, without following a final symbolic link, so a
  // dangling link counts as something that exists.
  [[nodiscard]] virtual SystemResult<PathKind> path_kind(const std::string& path) = 0;
  // Whether the path names a directory, following symbolic links.
  [[nodiscard]] virtual SystemResult<bool> is_directory(const std::string& path) = 0;
  // mkdir with permissions 0777 before the umask; EEXIST when the name is taken.
  [[nodiscard]] virtual SystemResult<void> create_directory(const std::string& path) = 0;
  // A new file, permissions 0666 before the umask; EEXIST when the name is taken.
  [[nodiscard]] virtual SystemResult<std::unique_ptr<WritableFile>> create_exclusive(const std::string& path) = 0;
  // Opens the directory and fsyncs it, so the entries made in it reach storage.
  [[nodiscard]] virtual SystemResult<void> sync_directory(const std::string& path) = 0;
  // Renames `from` to `to`, which must not exist: an existing `to` (even an
  // empty directory, which a plain rename would silently replace) is EEXIST
  // or ENOTEMPTY.
  [[nodiscard]] virtual SystemResult<void> rename_no_replace(const std::string& from, const std::string& to) = 0;
  // The names directly inside a directory (without "." and ".."), in no
  // particular order.
  [[nodiscard]] virtual SystemResult<std::vector<DirectoryEntry>> list_directory(const std::string& path) = 0;
  // A whole file, read in pieces of `buffer_size` bytes.
  [[nodiscard]] virtual SystemResult<std::string> read_file(const std::string& path, std::size_t buffer_size) = 0;

  [[nodiscard]] virtual std::uint64_t process_id() = 0;
  // Nanoseconds since the Unix epoch; 0 when the clock is before it.
  [[nodiscard]] virtual std::uint64_t unix_time_nanoseconds() = 0;
};

// The operating system's file system. Stateless; shared by every run.
[[nodiscard]] FileSystem& posix_file_system();

}  // namespace lumivar::recorder
