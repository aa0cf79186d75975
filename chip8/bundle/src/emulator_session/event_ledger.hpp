#pragma once
// The session's record of the normalized events it emitted: the sequence the
// next one receives and the event projection they fold into.

#include <cstdint>
#include <optional>

#include "lumivar_core/replay/event_projection.hpp"

namespace chip8::bundle {

struct EventLedger {
  explicit EventLedger(lumivar::ProjectionDigest digest = lumivar::ProjectionDigest::kComputed) : projection(digest) {}

  std::uint64_t next_sequence = 0;
  lumivar::EventProjection projection;
  bool projection_active = true;  // the projection has not been finished

  // Sequence 0 and a new, active projection: the state of a fresh session.
  void restart() {
    next_sequence = 0;
    projection = lumivar::EventProjection(projection.digest());
    projection_active = true;
  }

  // Finishes the projection once, giving its fingerprint when it computes
  // one; an empty projection of the same kind takes its place, inactive.
  std::optional<lumivar::EventProjectionFingerprint> finish_projection() {
    std::optional<lumivar::EventProjectionFingerprint> fingerprint;
    if (projection.digest() == lumivar::ProjectionDigest::kComputed) {
      fingerprint = projection.finish();
    } else {
      projection.end();
    }
    projection = lumivar::EventProjection(projection.digest());
    projection_active = false;
    return fingerprint;
  }
};

}  // namespace chip8::bundle
