#include "chip8_batch/pool/job_pool.hpp"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace chip8::batch {
namespace {

// What the workers and the collecting thread share, under one mutex.
class PoolState {
 public:
  // The collecting thread is woken once half the allowed finished jobs wait,
  // not for every job: a wake-up per job cost a pair of context switches and
  // an interpreter-lock handover each, about a tenth of a short job's time.
  PoolState(std::size_t count, std::size_t max_pending)
      : count_(count), max_pending_(max_pending), wake_at_(std::max<std::size_t>(max_pending / 2, 1)) {}

  // The next job for a worker, or false when there is none or the pool stops.
  // Waits while too many finished jobs are uncollected.
  bool take(std::size_t& index) {
    std::unique_lock lock(mutex_);
    worker_wake_.wait(lock, [&] { return stopping_ || pending_.size() < max_pending_; });
    if (stopping_ || next_ == count_) return false;
    index = next_++;
    return true;
  }

  void finish(std::size_t index) {
    bool wake = false;
    {
      std::lock_guard lock(mutex_);
      pending_.push_back(index);
      wake = pending_.size() == wake_at_;
    }
    if (wake) collector_wake_.notify_one();
  }

  void fail(std::exception_ptr error) {
    {
      std::lock_guard lock(mutex_);
      if (!error_) error_ = std::move(error);
      stopping_ = true;
    }
    worker_wake_.notify_all();
    collector_wake_.notify_one();
  }

  void worker_ended() {
    {
      std::lock_guard lock(mutex_);
      ++ended_workers_;
    }
    collector_wake_.notify_one();
  }

  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    worker_wake_.notify_all();
  }

  // Waits up to `poll` for finished jobs and moves them into `out`; true while
  // workers may still finish more.
  bool wait_finished(std::chrono::milliseconds poll, unsigned workers, std::vector<std::size_t>& out) {
    out.clear();
    {
      std::unique_lock lock(mutex_);
      collector_wake_.wait_for(lock, poll,
                               [&] { return pending_.size() >= wake_at_ || ended_workers_ == workers || error_; });
      out.swap(pending_);
      if (error_ || (ended_workers_ == workers && out.empty())) return false;
    }
    worker_wake_.notify_all();
    return true;
  }

  std::exception_ptr error() {
    std::lock_guard lock(mutex_);
    return error_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable worker_wake_;
  std::condition_variable collector_wake_;
  const std::size_t count_;
  const std::size_t max_pending_;
  const std::size_t wake_at_;  // finished jobs that wake the collecting thread
  std::size_t next_ = 0;
  std::vector<std::size_t> pending_;
  unsigned ended_workers_ = 0;
  bool stopping_ = false;
  std::exception_ptr error_;
};

}  // namespace

bool run_job_pool(std::size_t count, const JobPoolOptions& options, const JobFunction& run,
                  const CollectFunction& collect) {
  if (count == 0) return true;
  const unsigned threads = static_cast<unsigned>(std::clamp<std::size_t>(options.threads, 1, count));
  PoolState state(count, std::max<std::size_t>(options.max_pending, 1));
  std::vector<std::jthread> workers;
  workers.reserve(threads);
  for (unsigned worker = 0; worker < threads; ++worker) {
    workers.emplace_back([&state, &run, worker] {
      std::size_t index = 0;
      try {
        while (state.take(index)) {
          run(index, worker);
          state.finish(index);
        }
      } catch (...) {
        state.fail(std::current_exception());
      }
      state.worker_ended();
    });
  }

  std::vector<std::size_t> finished;
  std::size_t collected = 0;
  bool stopped = false;
  // Whatever leaves this loop (a stop, an exception from collect) ends the
  // workers before the state they share goes away.
  struct StopOnExit {
    PoolState& state;
    std::vector<std::jthread>& workers;
    ~StopOnExit() {
      state.stop();
      workers.clear();  // joins
    }
  } stop_on_exit{state, workers};
  while (true) {
    const bool more = state.wait_finished(options.poll, threads, finished);
    if (state.error()) break;
    collected += finished.size();
    if (!collect(finished)) {
      stopped = true;
      break;
    }
    if (!more) break;
  }
  state.stop();
  workers.clear();
  if (auto error = state.error()) std::rethrow_exception(error);
  return !stopped && collected == count;
}

}  // namespace chip8::batch
