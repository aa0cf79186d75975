/*
 * Tests BackgroundSync with a stub WritableFile that only counts its sync and close calls and can
 * fail its sync with EIO. One test checks that wait() returns only after every file is
 * synchronised and closed once, and that a failed sync is reported by both wait() and status().
 * The other checks that destroying the object finishes the files still pending.
 */
#include "lumivar_recorder/file_system/background_sync.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>

namespace lumivar::recorder {
namespace {

class CountingFile final : public WritableFile {
 public:
  // The counters belong to the test and are shared by every file, so workers on several threads
  // update them; hence atomics.
  CountingFile(std::atomic<int>& syncs, std::atomic<int>& closes, bool fail_sync)
      : syncs_(&syncs), closes_(&closes), fail_sync_(fail_sync) {}
  SystemResult<void> write(ByteView) override { return {}; }
  SystemResult<void> sync() override {
    ++*syncs_;
    if (fail_sync_) return std::unexpected(SystemError{EIO});
    return {};
  }
  SystemResult<void> close() override {
    ++*closes_;
    return {};
  }

 private:
  std::atomic<int>* syncs_;
  std::atomic<int>* closes_;
  bool fail_sync_;
};

TEST(BackgroundSync, SyncsAndClosesEveryFileOnceAndKeepsTheFirstError) {
  std::atomic<int> syncs = 0;
  std::atomic<int> closes = 0;
  BackgroundSync sync(4);
  for (int i = 0; i < 100; ++i) sync.submit(std::make_unique<CountingFile>(syncs, closes, false));
  ASSERT_TRUE(sync.wait());
  EXPECT_EQ(syncs, 100);
  EXPECT_EQ(closes, 100);
  EXPECT_TRUE(sync.status());

  // One failing file ahead of ten good ones: its error is still the one kept after the later files
  // succeed.
  sync.submit(std::make_unique<CountingFile>(syncs, closes, true));
  for (int i = 0; i < 10; ++i) sync.submit(std::make_unique<CountingFile>(syncs, closes, false));
  SystemResult<void> waited = sync.wait();
  ASSERT_FALSE(waited);
  EXPECT_EQ(waited.error(), SystemError{EIO});
  EXPECT_EQ(sync.status().error(), SystemError{EIO});
  // A failed fsync still closes its file.
  EXPECT_EQ(syncs, 111);
  EXPECT_EQ(closes, 111);
}

TEST(BackgroundSync, DestructionFinishesPendingFiles) {
  std::atomic<int> syncs = 0;
  std::atomic<int> closes = 0;
  {
    BackgroundSync sync(2);
    for (int i = 0; i < 20; ++i) sync.submit(std::make_unique<CountingFile>(syncs, closes, false));
  }
  EXPECT_EQ(syncs, 20);
  EXPECT_EQ(closes, 20);
}

}  // namespace
}  // namespace lumivar::recorder
