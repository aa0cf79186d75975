#include "chip8_batch/pool/job_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace chip8::batch {
namespace {

TEST(JobPool, RunsAndCollectsEveryJobExactlyOnce) {
  for (const unsigned threads : {1u, 2u, 3u, 8u}) {
    for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{500}}) {
      std::vector<std::atomic<int>> runs(count);
      std::vector<int> collected(count, 0);
      std::atomic<bool> bad_worker = false;
      const JobPoolOptions options{threads, 3, std::chrono::milliseconds(5)};
      const bool done = run_job_pool(
          count, options,
          [&](std::size_t index, unsigned worker) {
            if (worker >= threads) bad_worker = true;
            runs[index].fetch_add(1);
          },
          [&](std::span<const std::size_t> finished) {
            for (const std::size_t index : finished) {
              EXPECT_EQ(runs[index].load(), 1) << "collected before it ran: " << index;
              ++collected[index];
            }
            return true;
          });
      EXPECT_TRUE(done);
      EXPECT_FALSE(bad_worker);
      for (std::size_t i = 0; i < count; ++i) {
        ASSERT_EQ(runs[i].load(), 1) << "threads " << threads << " job " << i;
        ASSERT_EQ(collected[i], 1) << "threads " << threads << " job " << i;
      }
    }
  }
}

// The collecting thread is woken for half of max_pending finished jobs at a
// time, not for each one (the poll interval is long enough never to end a wait).
TEST(JobPool, CollectsFinishedJobsInGroups) {
  std::size_t calls = 0;
  std::size_t collected = 0;
  const bool done = run_job_pool(
      400, JobPoolOptions{1, 16, std::chrono::hours(1)}, [](std::size_t, unsigned) {},
      [&](std::span<const std::size_t> finished) {
        ++calls;
        collected += finished.size();
        return true;
      });
  EXPECT_TRUE(done);
  EXPECT_EQ(collected, 400u);
  EXPECT_LE(calls, 400u / 8 + 2);
}

// A false from collect starts no further job; jobs already running finish.
TEST(JobPool, StopsWhenCollectSaysSo) {
  std::atomic<std::size_t> started = 0;
  std::atomic<bool> stopped = false;
  std::atomic<bool> started_after_stop = false;
  const bool done = run_job_pool(
      10000, JobPoolOptions{2, 8, std::chrono::milliseconds(1)},
      [&](std::size_t, unsigned) {
        if (stopped) started_after_stop = true;
        ++started;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
      },
      [&](std::span<const std::size_t> finished) {
        if (finished.empty()) return true;
        stopped = true;
        return false;
      });
  EXPECT_FALSE(done);
  EXPECT_LT(started.load(), 10000u);
  // A worker may have taken its next job just before the stop was seen, but
  // no more than one per worker after that.
  EXPECT_LE(started.load(), 2u * 8u + 4u);
}

TEST(JobPool, RethrowsTheFirstExceptionOfAJobAfterEveryWorkerEnded) {
  std::atomic<std::size_t> running = 0;
  EXPECT_THROW((void)run_job_pool(
                   1000, JobPoolOptions{4, 16, std::chrono::milliseconds(1)},
                   [&](std::size_t index, unsigned) {
                     ++running;
                     if (index == 37) {
                       --running;
                       throw std::runtime_error("job 37");
                     }
                     std::this_thread::sleep_for(std::chrono::microseconds(20));
                     --running;
                   },
                   [](std::span<const std::size_t>) { return true; }),
               std::runtime_error);
  EXPECT_EQ(running.load(), 0u);
}

// Workers wait while too many finished jobs are uncollected, so a slow
// collector bounds what is held.
TEST(JobPool, BoundsUncollectedJobs) {
  constexpr unsigned kThreads = 4;
  constexpr std::size_t kMaxPending = 5;
  std::mutex mutex;
  std::size_t finished_total = 0;
  std::size_t collected_total = 0;
  std::size_t most_uncollected = 0;
  const bool done = run_job_pool(
      400, JobPoolOptions{kThreads, kMaxPending, std::chrono::milliseconds(1)},
      [&](std::size_t, unsigned) {
        std::lock_guard lock(mutex);
        ++finished_total;  // counted as finished from the moment it runs
        most_uncollected = std::max(most_uncollected, finished_total - collected_total);
      },
      [&](std::span<const std::size_t> finished) {
        {
          std::lock_guard lock(mutex);
          collected_total += finished.size();
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        return true;
      });
  EXPECT_TRUE(done);
  EXPECT_EQ(collected_total, 400u);
  // The pool frees the workers as it hands a list to collect, a moment
  // before collect counts it, so the bound seen here is twice the pending one.
  EXPECT_LE(most_uncollected, 2 * (kMaxPending + kThreads));
}

}  // namespace
}  // namespace chip8::batch
