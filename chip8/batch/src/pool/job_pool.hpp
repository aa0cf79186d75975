#pragma once
// run_job_pool: runs jobs 0..count-1 on a pool of threads while the calling
// thread collects the finished ones. Each job runs exactly once, on whichever
// worker takes it next, so a job's outcome must depend on its index alone.
//
// The calling thread only waits and collects: collect() is called with the
// indices finished since its last call (possibly none) whenever half of
// max_pending jobs have finished, when the workers end, and at least every
// poll interval, so it can also check for interruption.
// When it returns false no further job starts; the running ones finish and
// are dropped. Workers stop taking jobs while more than max_pending finished
// jobs wait to be collected, so outcomes that are slow to collect do not pile
// up without bound.
//
// An exception thrown by a job stops the pool like a false from collect and
// is rethrown on the calling thread once every worker has ended.

#include <chrono>
#include <cstddef>
#include <functional>
#include <span>

namespace chip8::batch {

struct JobPoolOptions {
  unsigned threads = 1;                // at least one; never more than the jobs
  std::size_t max_pending = 64;        // finished jobs waiting for collect, at least one
  std::chrono::milliseconds poll{20};  // longest wait between two collect calls
};

// run(index, worker): job `index` on worker `worker` (0 .. threads - 1).
using JobFunction = std::function<void(std::size_t index, unsigned worker)>;
// collect(finished): false stops the pool.
using CollectFunction = std::function<bool(std::span<const std::size_t> finished)>;

// True when every job ran and was collected; false when collect stopped the pool.
[[nodiscard]] bool run_job_pool(std::size_t count, const JobPoolOptions& options, const JobFunction& run,
                                const CollectFunction& collect);

}  // namespace chip8::batch
