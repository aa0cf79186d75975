#pragma once
// A file system for tests that passes every call to another one, counts the
// calls that change the file system and can fail the k-th of them, the way a
// full disk or a failing device would. Segment fsyncs come from background
// threads, so counting is locked; their place in the order of calls varies
// from run to run, the number of calls does not.

#include <cerrno>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lumivar_recorder/file_system/file_system.hpp"

namespace lumivar::recorder::testing {

class FaultyFileSystem final : public FileSystem {
 public:
  explicit FaultyFileSystem(FileSystem& inner) : inner_(&inner) {}

  // Fails the k-th (1-based) changing call with `error`; 0 fails none.
  void fail_call(std::size_t k, SystemError error = SystemError{EIO}) {
    fail_at_ = k;
    error_ = error;
  }

  // Changing calls made so far, the failed one included.
  // Read these only while no run is using the file system.
  [[nodiscard]] std::size_t changing_calls() const { return calls_; }
  [[nodiscard]] std::size_t files_created() const { return files_created_; }
  [[nodiscard]] std::size_t file_syncs() const { return file_syncs_; }
  [[nodiscard]] std::size_t directory_syncs() const { return directory_syncs_; }
  // "mkdir <path>", "create <path>", "write", "fsync", "rename <from> <to>", "dirsync <path>".
  [[nodiscard]] const std::vector<std::string>& log() const { return log_; }

  // When false, fsyncs are counted but not passed on: tests that run many
  // whole runs do not wait for storage.
  bool pass_syncs = true;

  // Fixed values, so staging names are predictable.
  std::uint64_t pid = 4242;
  std::uint64_t now = 1'700'000'000'000'000'000;

  SystemResult<PathKind> path_kind(const std::string& path) override { return inner_->path_kind(path); }
  SystemResult<bool> is_directory(const std::string& path) override { return inner_->is_directory(path); }

  SystemResult<void> create_directory(const std::string& path) override {
    if (auto failed = next("mkdir " + path)) return std::unexpected(*failed);
    return inner_->create_directory(path);
  }

  SystemResult<std::unique_ptr<WritableFile>> create_exclusive(const std::string& path) override {
    if (auto failed = next("create " + path)) return std::unexpected(*failed);
    auto file = inner_->create_exclusive(path);
    if (!file) return std::unexpected(file.error());
    std::lock_guard lock(mutex_);
    ++files_created_;
    return std::make_unique<File>(*this, std::move(*file));
  }

  SystemResult<void> sync_directory(const std::string& path) override {
    if (auto failed = next("dirsync " + path)) return std::unexpected(*failed);
    {
      std::lock_guard lock(mutex_);
      ++directory_syncs_;
    }
    if (!pass_syncs) return {};
    return inner_->sync_directory(path);
  }

  SystemResult<void> rename_no_replace(const std::string& from, const std::string& to) override {
    if (auto failed = next("rename " + from + " " + to)) return std::unexpected(*failed);
    return inner_->rename_no_replace(from, to);
  }

  SystemResult<std::vector<DirectoryEntry>> list_directory(const std::string& path) override {
    return inner_->list_directory(path);
  }
  SystemResult<std::string> read_file(const std::string& path, std::size_t buffer_size) override {
    return inner_->read_file(path, buffer_size);
  }
  std::uint64_t process_id() override { return pid; }
  std::uint64_t unix_time_nanoseconds() override { return now; }

 private:
  class File final : public WritableFile {
   public:
    File(FaultyFileSystem& owner, std::unique_ptr<WritableFile> inner) : owner_(&owner), inner_(std::move(inner)) {}
    SystemResult<void> write(ByteView bytes) override {
      if (auto failed = owner_->next("write")) return std::unexpected(*failed);
      return inner_->write(bytes);
    }
    SystemResult<void> sync() override {
      if (auto failed = owner_->next("fsync")) return std::unexpected(*failed);
      {
        std::lock_guard lock(owner_->mutex_);
        ++owner_->file_syncs_;
      }
      if (!owner_->pass_syncs) return {};
      return inner_->sync();
    }
    SystemResult<void> close() override { return inner_->close(); }

   private:
    FaultyFileSystem* owner_;
    std::unique_ptr<WritableFile> inner_;
  };

  // Counts one changing call; its error when it is the one to fail.
  std::optional<SystemError> next(std::string entry) {
    std::lock_guard lock(mutex_);
    ++calls_;
    log_.push_back(std::move(entry));
    if (calls_ == fail_at_) return error_;
    return std::nullopt;
  }

  FileSystem* inner_;
  std::mutex mutex_;
  std::size_t fail_at_ = 0;
  SystemError error_{EIO};
  std::size_t calls_ = 0;
  std::size_t files_created_ = 0;
  std::size_t file_syncs_ = 0;
  std::size_t directory_syncs_ = 0;
  std::vector<std::string> log_;
};

}  // namespace lumivar::recorder::testing
