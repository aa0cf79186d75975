/*
 * Syncs and closes files on a pool of at most max_workers threads. submit queues a file and starts
 * a thread only when none is idle; workers take files off queue_ and drop the lock for the I/O.
 * pending_ counts files not yet finished, wait blocks until it reaches zero, and error_ keeps the
 * first failure for status and wait. The destructor drains the queue, then stops and joins the
 * workers.
 */
#include "lumivar_recorder/file_system/background_sync.hpp"

#include <system_error>
#include <utility>

namespace lumivar::recorder {

BackgroundSync::BackgroundSync(std::size_t max_workers) : max_workers_(max_workers) {}

BackgroundSync::~BackgroundSync() {
  (void)wait();
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  queued_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

std::optional<SystemError> BackgroundSync::sync_and_close(WritableFile& file) {
  SystemResult<void> synced = file.sync();
  // Close is tried even after a failed sync; the sync error takes precedence.
  SystemResult<void> closed = file.close();
  if (!synced) return synced.error();
  if (!closed) return closed.error();
  return std::nullopt;
}

void BackgroundSync::submit(std::unique_ptr<WritableFile> file) {
  std::unique_lock lock(mutex_);
  if (idle_ == 0 && workers_.size() < max_workers_) {
    try {
      workers_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      // No thread to be had: synchronise here, as if there were no workers.
      if (workers_.empty()) {
        lock.unlock();
        std::optional<SystemError> failed = sync_and_close(*file);
        lock.lock();
        if (failed && !error_) error_ = failed;
        return;
      }
    }
  }
  // If thread creation failed while other workers exist, the file is queued for them instead.
  queue_.push_back(std::move(file));
  ++pending_;
  lock.unlock();
  queued_.notify_one();
}

void BackgroundSync::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    queued_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    --idle_;
    // A stopping worker still drains any queued files before it exits.
    if (queue_.empty()) return;  // stopping, nothing left
    std::unique_ptr<WritableFile> file = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    std::optional<SystemError> failed = sync_and_close(*file);
    file.reset();
    lock.lock();
    if (failed && !error_) error_ = failed;
    if (--pending_ == 0) drained_.notify_all();
  }
}

SystemResult<void> BackgroundSync::status() {
  std::lock_guard lock(mutex_);
  if (error_) return std::unexpected(*error_);
  return {};
}

SystemResult<void> BackgroundSync::wait() {
  std::unique_lock lock(mutex_);
  drained_.wait(lock, [this] { return pending_ == 0; });
  if (error_) return std::unexpected(*error_);
  return {};
}

}  // namespace lumivar::recorder
