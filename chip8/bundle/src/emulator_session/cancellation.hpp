#pragma once
// The host's say in a long run: a session executing with a CancellationCheck
// asks it, between instructions and at frame boundaries, whether to stop. The
// Python module answers with the interpreter's pending signals, so Ctrl-C stops
// a run of any size; neither the machine nor the run contract knows about it.

#include <cstdint>
#include <limits>

#include "lumivar_core/error/error.hpp"

namespace chip8::bundle {

class CancellationCheck {
 public:
  virtual ~CancellationCheck() = default;
  // True when the run should stop now. Called on the thread running the session.
  [[nodiscard]] virtual bool cancelled() = 0;
};

// The message a cancelled run ends with.
inline constexpr const char* kRunCancelledMessage = "CHIP-8 run was cancelled";

// Work between two questions, counted in plain instructions. A plain cycle
// takes a few nanoseconds and asking the interpreter well under a microsecond,
// so asking every 8,192 cycles costs nothing measurable in the frame loop and
// still answers within a fraction of a millisecond.
inline constexpr std::uint32_t kCancellationInterval = 8192;
// What other work counts as, in plain instructions: an observed instruction
// builds its trace events, a frame boundary applies inputs and, observed,
// builds the frame's evidence (a full frame capture alone is 16 KiB), each far
// slower than a plain instruction. An observed run therefore asks every 256
// instructions or 16 frames, an unobserved run of tiny frames every 128 frames.
inline constexpr std::uint32_t kObservedCycleWork = 32;
inline constexpr std::uint32_t kFrameBoundaryWork = 64;
inline constexpr std::uint32_t kObservedFrameBoundaryWork = 512;

// Counts a run's work and asks the check once another interval is complete: a
// counter in the run's loops rather than a call per instruction. Without a
// check it never asks and never stops a run.
class CancellationPoll {
 public:
  explicit CancellationPoll(CancellationCheck* check) : check_(check) {}

  // Work that may be done before the next question; unbounded without a check.
  [[nodiscard]] std::uint32_t work_until_due() const {
    return check_ == nullptr ? std::numeric_limits<std::uint32_t>::max() : kCancellationInterval - done_;
  }

  // Counts `work` units done and asks the check once an interval is complete:
  // kRunCancelledMessage once it says stop.
  [[nodiscard]] lumivar::Result<void> count(std::uint32_t work) {
    if (check_ == nullptr) return {};
    if (work < kCancellationInterval - done_) {
      done_ += work;
      return {};
    }
    done_ = 0;
    if (check_->cancelled()) return lumivar::fail(kRunCancelledMessage);
    return {};
  }

 private:
  CancellationCheck* check_;
  std::uint32_t done_ = 0;  // below kCancellationInterval
};

}  // namespace chip8::bundle
