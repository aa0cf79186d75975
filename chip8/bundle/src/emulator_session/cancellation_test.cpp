#include "chip8_bundle/emulator_session/cancellation.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "chip8_bundle/emulator_session/chip8_session.hpp"
#include "chip8_bundle/emulator_session/session_testing.hpp"
#include "lumivar_core/emission/emission_sink_testing.hpp"

namespace chip8::bundle {
namespace {

using testing::make_session;
using testing::RunSpec;

// 0x200 LD V0, 1; 0x202 ADD V1, V0; 0x204 JP 0x202: runs forever, changing state.
const std::vector<std::uint8_t> kCountForever = {0x60, 0x01, 0x81, 0x04, 0x12, 0x02};

// Answers "stop" from its `stop_at`-th question on (never when absent).
class StopAt final : public CancellationCheck {
 public:
  explicit StopAt(std::optional<std::uint64_t> stop_at) : stop_at_(stop_at) {}
  bool cancelled() override {
    ++asked_;
    return stop_at_ && asked_ >= *stop_at_;
  }
  std::uint64_t asked() const { return asked_; }

 private:
  std::optional<std::uint64_t> stop_at_;
  std::uint64_t asked_ = 0;
};

struct Mode {
  const char* name;
  RunSpec run;
};

// The run's loops, each long enough for many questions: whole frames far
// longer than the interval (run in parts), frames far shorter (asked at frame
// boundaries), every instruction observed, and the per-instruction loop of a
// step limit.
std::vector<Mode> modes() {
  lumivar::ObservationRequest observed;
  observed.normalized_events.events = lumivar::EventSelectionLevel::All;
  observed.frames.capture = lumivar::FrameCapture::Hashes;
  return {
      {"long plain frames", {.rom = kCountForever, .cycles_per_frame = 100'000, .frame_limit = 40}},
      {"short plain frames", {.rom = kCountForever, .cycles_per_frame = 3, .frame_limit = 200'000}},
      {"observed instructions",
       {.rom = kCountForever, .cycles_per_frame = 700, .frame_limit = 40, .observation = observed}},
      {"step-limited instructions",
       {.rom = kCountForever, .cycles_per_frame = 5'000, .frame_limit = 40, .step_limit = 150'000}},
  };
}

TEST(SessionCancellation, StopsTheRunAtTheQuestionThatSaysSo) {
  for (const Mode& mode : modes()) {
    SCOPED_TRACE(mode.name);
    Chip8Session session = make_session(mode.run);
    lumivar::testing::RecordingSink sink("sink");
    StopAt check(3);
    auto summary = session.execute(sink, &check);
    ASSERT_FALSE(summary);
    EXPECT_EQ(summary.error().message, kRunCancelledMessage);
    EXPECT_EQ(check.asked(), 3u);
    EXPECT_EQ(session.lifecycle(), SessionLifecycle::Terminal);
    // Three intervals of work at most, and nothing after the stop: the stream
    // has no run_finished.
    EXPECT_GT(session.emulator().cycle_count(), 0u);
    EXPECT_LE(session.emulator().cycle_count(), 3u * kCancellationInterval);
    ASSERT_FALSE(sink.emissions.empty());
    EXPECT_EQ(sink.emissions.front().kind(), lumivar::EmissionKind::RunStarted);
    for (const lumivar::OwnedEmission& emission : sink.emissions) {
      EXPECT_NE(emission.kind(), lumivar::EmissionKind::RunFinished);
    }
  }
}

TEST(SessionCancellation, RunsThatAreNotStoppedEmitExactlyWhatTheyEmitWithoutACheck) {
  for (const Mode& mode : modes()) {
    SCOPED_TRACE(mode.name);
    Chip8Session plain = make_session(mode.run);
    Chip8Session checked = make_session(mode.run);
    lumivar::testing::RecordingSink plain_sink("plain");
    lumivar::testing::RecordingSink checked_sink("checked");
    StopAt never(std::nullopt);
    auto a = plain.execute(plain_sink);
    auto b = checked.execute(checked_sink, &never);
    ASSERT_TRUE(a) << a.error().message;
    ASSERT_TRUE(b) << b.error().message;
    EXPECT_GT(never.asked(), 10u);
    EXPECT_EQ(*a, *b);
    EXPECT_EQ(plain.emulator().machine(), checked.emulator().machine());
    EXPECT_EQ(plain.emulator().statistics(), checked.emulator().statistics());
    EXPECT_EQ(plain_sink.emissions, checked_sink.emissions);
    EXPECT_EQ(plain_sink.outputs, checked_sink.outputs);
  }
}

}  // namespace
}  // namespace chip8::bundle
