#pragma once
// The six evidence channels a run directory stores, in their canonical order:
// the order segments are finished in, receipts list channels in and readers
// walk the directory in.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "lumivar_core/emission/evidence_channel.hpp"
#include "lumivar_core/observation/observation_request.hpp"

namespace lumivar::recorder {

enum class RecorderChannel : std::uint8_t {
  NormalizedEvents = 0,
  NativeEvidence = 1,
  InputValueEvidence = 2,
  Frames = 3,
  Snapshots = 4,
  CapabilityOutputs = 5,
};

inline constexpr std::size_t kRecorderChannelCount = 6;

inline constexpr std::array<RecorderChannel, kRecorderChannelCount> kRecorderChannels = {
    RecorderChannel::NormalizedEvents, RecorderChannel::NativeEvidence, RecorderChannel::InputValueEvidence,
    RecorderChannel::Frames,           RecorderChannel::Snapshots,      RecorderChannel::CapabilityOutputs,
};

[[nodiscard]] constexpr std::size_t index_of(RecorderChannel channel) { return static_cast<std::size_t>(channel); }

// "normalized_events", "native_evidence", "input_value_evidence", "frames",
// "snapshots", "capability_outputs"
[[nodiscard]] std::string_view spelling(RecorderChannel channel);
// The channel's directory in a run: "normalized", "native", "input-values",
// "frames", "snapshots", "capabilities".
[[nodiscard]] std::string_view directory_name(RecorderChannel channel);

// The emission stream's accounting channel of the same evidence.
[[nodiscard]] EvidenceChannel evidence_channel(RecorderChannel channel);

// Whether the observation request asks for the channel's kind of evidence.
[[nodiscard]] bool is_requested(const ObservationRequest& request, RecorderChannel channel);

}  // namespace lumivar::recorder
