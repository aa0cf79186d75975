#pragma once
// Synchronises finished files to storage on a few worker threads while the
// run goes on, and closes them.
//
// A fully traced run finishes a segment every fraction of a millisecond, and
// one fsync on an ordinary disk takes milliseconds: done in line, the fsyncs
// made such a run ten times slower. Issued side by side they overlap (the
// file system commits them together), so a recorded run costs little more
// than an unrecorded one. Each file is still synchronised exactly once, and
// wait() returns only when all of them are, so a run is never published
// before its segments are on storage.
//
// Workers start on demand, at most `max_workers`, and end with the object;
// nothing outlives it. When a thread cannot be started the file is
// synchronised on the caller's thread instead.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "lumivar_recorder/file_system/file_system.hpp"

namespace lumivar::recorder {

class BackgroundSync {
 public:
  explicit BackgroundSync(std::size_t max_workers);
  BackgroundSync(const BackgroundSync&) = delete;
  BackgroundSync& operator=(const BackgroundSync&) = delete;
  // Waits for the files still pending, then ends the workers.
  ~BackgroundSync();

  // fsync, then close, on a worker.
  void submit(std::unique_ptr<WritableFile> file);

  // The first error of any file so far, without waiting.
  [[nodiscard]] SystemResult<void> status();

  // Waits until every submitted file is synchronised and closed; the first
  // error of any of them.
  [[nodiscard]] SystemResult<void> wait();

 private:
  void work();
  static std::optional<SystemError> sync_and_close(WritableFile& file);

  std::size_t max_workers_;
  std::mutex mutex_;
  std::condition_variable queued_;   // work arrived, or the object ends
  std::condition_variable drained_;  // nothing is pending any more
  std::deque<std::unique_ptr<WritableFile>> queue_;
  std::size_t pending_ = 0;  // queued or being synchronised
  std::size_t idle_ = 0;     // workers waiting for work
  bool stopping_ = false;
  std::optional<SystemError> error_;
  std::vector<std::thread> workers_;
};

}  // namespace lumivar::recorder
