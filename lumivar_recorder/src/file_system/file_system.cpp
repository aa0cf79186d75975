/*
 * Implements the FileSystem interface on POSIX calls: each path call refuses a path holding a NUL
 * byte with EINVAL, and failures turn errno into a SystemError. A Descriptor owns each open
 * descriptor so early returns close it, and PosixWritableFile wraps the descriptor from an
 * exclusive create with looping writes, fsync and close. posix_file_system hands out one
 * function-local static instance, and system_error_text maps an errno value to the system's text
 * for it.
 */
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

#include "lumivar_recorder/file_system/file_system.hpp"

namespace lumivar::recorder {
namespace {

// Reads errno, so it must run right after the failing call, before anything else can change errno.
std::unexpected<SystemError> last_error() { return std::unexpected(SystemError{errno}); }

// A path holding a NUL byte would silently name a shorter path in every call
// below; such a path is refused instead.
bool has_nul(const std::string& path) { return path.find('\0') != std::string::npos; }

std::unexpected<SystemError> invalid_path() { return std::unexpected(SystemError{EINVAL}); }

// Closes the descriptor, keeping the first error.
class Descriptor {
 public:
  // The value may be negative after a failed open; the destructor then does nothing, and callers
  // check get().
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  // Closes only when close() was not called; an error here is dropped.
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  [[nodiscard]] int get() const { return fd_; }
  [[nodiscard]] SystemResult<void> close() {
    const int fd = fd_;
    // Marked closed before ::close, so neither the destructor nor a second close() closes the
    // number again, which by then could name another file.
    fd_ = -1;
    // Linux releases the descriptor even when close reports an error, so it
    // is never retried.
    if (::close(fd) != 0 && errno != EINTR) return last_error();
    return {};
  }

 private:
  int fd_;
};

class PosixWritableFile final : public WritableFile {
 public:
  explicit PosixWritableFile(int fd) : fd_(fd) {}

  SystemResult<void> write(ByteView bytes) override {
    const std::uint8_t* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
      // write may take fewer bytes than asked; the loop moves past what was written. Example: 10
      // bytes, 4 written, then the remaining 6 from data + 4.
      const ssize_t written = ::write(fd_.get(), data, left);
      if (written < 0) {
        // Interrupted before writing anything: the same range is tried again.
        if (errno == EINTR) continue;
        return last_error();
      }
      data += written;
      left -= static_cast<std::size_t>(written);
    }
    return {};
  }

  SystemResult<void> sync() override {
    if (::fsync(fd_.get()) != 0) return last_error();
    return {};
  }

  SystemResult<void> close() override { return fd_.close(); }

 private:
  Descriptor fd_;
};

// Anything neither a directory nor a regular file, such as a symbolic link seen by lstat, a device
// or a socket, is Other.
PathKind kind_of_mode(mode_t mode) {
  if (S_ISDIR(mode)) return PathKind::Directory;
  if (S_ISREG(mode)) return PathKind::RegularFile;
  return PathKind::Other;
}

class PosixFileSystem final : public FileSystem {
 public:
  SystemResult<PathKind> path_kind(const std::string& path) override {
    if (has_nul(path)) return invalid_path();
    struct stat info {};
    // lstat does not follow a final symbolic link; a missing path is a result, not an error.
    if (::lstat(path.c_str(), &info) != 0) {
      if (errno == ENOENT) return PathKind::Missing;
      return last_error();
    }
    return kind_of_mode(info.st_mode);
  }

  SystemResult<bool> is_directory(const std::string& path) override {
    if (has_nul(path)) return invalid_path();
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
      // ENOTDIR means a component on the way is not a directory, so the path cannot be one either.
      if (errno == ENOENT || errno == ENOTDIR) return false;
      return last_error();
    }
    return S_ISDIR(info.st_mode);
  }

  SystemResult<void> create_directory(const std::string& path) override {
    if (has_nul(path)) return invalid_path();
    if (::mkdir(path.c_str(), 0777) != 0) return last_error();
    return {};
  }

  SystemResult<std::unique_ptr<WritableFile>> create_exclusive(const std::string& path) override {
    if (has_nul(path)) return invalid_path();
    // O_CREAT with O_EXCL fails with EEXIST when the name exists, a dangling symbolic link
    // included.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return last_error();
    return std::make_unique<PosixWritableFile>(fd);
  }

  SystemResult<void> sync_directory(const std::string& path) override {
    if (has_nul(path)) return invalid_path();
    // The Descriptor closes the directory on every early return below.
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) return last_error();
    if (::fsync(fd.get()) != 0) return last_error();
    return fd.close();
  }

  SystemResult<void> rename_no_replace(const std::string& from, const std::string& to) override {
    if (has_nul(from) || has_nul(to)) return invalid_path();
    // EINVAL or ENOSYS here means the flag or the call is not supported, so the code falls back;
    // any other error, such as EEXIST, is returned.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (errno != EINVAL && errno != ENOSYS) return last_error();
    // A file system without RENAME_NOREPLACE: check, then rename. Another
    // writer could slip in between; a non-empty directory still refuses.
    SystemResult<PathKind> target = path_kind(to);
    if (!target) return std::unexpected(target.error());
    if (*target != PathKind::Missing) return std::unexpected(SystemError{EEXIST});
    if (::rename(from.c_str(), to.c_str()) != 0) return last_error();
    return {};
  }

  SystemResult<std::vector<DirectoryEntry>> list_directory(const std::string& path) override {
    if (has_nul(path)) return invalid_path();
    DIR* directory = ::opendir(path.c_str());
    if (directory == nullptr) return last_error();
    std::vector<DirectoryEntry> entries;
    for (;;) {
      // readdir returns null both at the end and on error; only a cleared errno tells them apart.
      errno = 0;
      const dirent* entry = ::readdir(directory);
      if (entry == nullptr) break;
      const std::string_view name(entry->d_name);
      if (name == "." || name == "..") continue;
      DirectoryEntry& out = entries.emplace_back(std::string(name), PathKind::Other);
      switch (entry->d_type) {
        case DT_DIR: out.kind = PathKind::Directory; break;
        case DT_REG: out.kind = PathKind::RegularFile; break;
        case DT_UNKNOWN: {
          // Some file systems do not fill in the type; ask for it.
          struct stat info {};
          // AT_SYMLINK_NOFOLLOW keeps a symbolic link as Other; if fstatat fails the entry stays
          // Other.
          if (::fstatat(::dirfd(directory), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
            out.kind = kind_of_mode(info.st_mode);
          }
          break;
        }
        default: break;
      }
    }
    // Saved before closedir, which may change errno.
    const int read_error = errno;
    ::closedir(directory);
    if (read_error != 0) return std::unexpected(SystemError{read_error});
    return entries;
  }

  SystemResult<std::string> read_file(const std::string& path, std::size_t buffer_size) override {
    if (has_nul(path)) return invalid_path();
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return last_error();
    std::string text;
    // A buffer_size of 0 makes the first read return 0, so the result is empty.
    std::string buffer(buffer_size, '\0');
    for (;;) {
      const ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
      if (got < 0) {
        if (errno == EINTR) continue;
        return last_error();
      }
      // 0 is end of file.
      if (got == 0) break;
      text.append(buffer.data(), static_cast<std::size_t>(got));
    }
    // A failing close turns the whole read into a failure.
    if (SystemResult<void> closed = fd.close(); !closed) return std::unexpected(closed.error());
    return text;
  }

  std::uint64_t process_id() override { return static_cast<std::uint64_t>(::getpid()); }

  std::uint64_t unix_time_nanoseconds() override {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
    // A clock before the epoch gives a negative count, reported as 0.
    return nanoseconds < 0 ? 0 : static_cast<std::uint64_t>(nanoseconds);
  }
};

}  // namespace

std::string system_error_text(SystemError error) { return std::generic_category().message(error.code); }

FileSystem& posix_file_system() {
  // Built once, on the first call, and shared by every caller.
  static PosixFileSystem file_system;
  return file_system;
}

}  // namespace lumivar::recorder
