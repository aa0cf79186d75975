/*
 * Maps each recorder channel to its spelling, its run-directory name and its emission-stream
 * evidence channel through exhaustive switches. It answers whether a request asks for a channel by
 * way of that evidence channel.
 */
#include "lumivar_recorder/segment/recorder_channel.hpp"

#include "lumivar_core/error/error.hpp"
#include "lumivar_core/receipt/evidence_receipt.hpp"

namespace lumivar::recorder {

// Spellings and directory names differ for most channels, such as input_value_evidence against
// input-values, so each has its own table.
std::string_view spelling(RecorderChannel channel) {
  switch (channel) {
    case RecorderChannel::NormalizedEvents: return "normalized_events";
    case RecorderChannel::NativeEvidence: return "native_evidence";
    case RecorderChannel::InputValueEvidence: return "input_value_evidence";
    case RecorderChannel::Frames: return "frames";
    case RecorderChannel::Snapshots: return "snapshots";
    case RecorderChannel::CapabilityOutputs: return "capability_outputs";
  }
  // Reached only for a value outside the six enumerators, such as an unchecked cast from an index.
  fatal("recorder channel out of range");
}

std::string_view directory_name(RecorderChannel channel) {
  switch (channel) {
    case RecorderChannel::NormalizedEvents: return "normalized";
    case RecorderChannel::NativeEvidence: return "native";
    case RecorderChannel::InputValueEvidence: return "input-values";
    case RecorderChannel::Frames: return "frames";
    case RecorderChannel::Snapshots: return "snapshots";
    case RecorderChannel::CapabilityOutputs: return "capabilities";
  }
  fatal("recorder channel out of range");
}

// A one-to-one map in which only the capability channel changes its name, to Capabilities.
EvidenceChannel evidence_channel(RecorderChannel channel) {
  switch (channel) {
    case RecorderChannel::NormalizedEvents: return EvidenceChannel::NormalizedEvents;
    case RecorderChannel::NativeEvidence: return EvidenceChannel::NativeEvidence;
    case RecorderChannel::InputValueEvidence: return EvidenceChannel::InputValueEvidence;
    case RecorderChannel::Frames: return EvidenceChannel::Frames;
    case RecorderChannel::Snapshots: return EvidenceChannel::Snapshots;
    case RecorderChannel::CapabilityOutputs: return EvidenceChannel::Capabilities;
  }
  fatal("recorder channel out of range");
}

bool is_requested(const ObservationRequest& request, RecorderChannel channel) {
  // The evidence receipt asks the same question of the same request.
  return channel_requested(request, evidence_channel(channel));
}

}  // namespace lumivar::recorder
