/*
 * Turns an observation request, the budgeted sink's EmissionTally and the capability receipts into
 * one EvidenceReceipt, and writes receipts as JSON. build_evidence_receipt first gives every
 * channel a status. It then derives the overall status from the failure, the capability statuses
 * and the channel statuses, and records a fulfilled guarantee only when that status is complete.
 * Each JSON writer lists its members in document order as a JsonMember array and hands it, with
 * the MemberOrder, to write_object_members. Nested writers receive the same order, so a whole
 * document follows one order.
 */
#include "lumivar_core/receipt/evidence_receipt.hpp"

#include <algorithm>
#include <utility>

namespace lumivar {

namespace {

// A stream that ran to its end carries two envelope items, so an envelope count of 0 or 1 marks
// the stream as cut short.
constexpr std::size_t kEnvelopeItemsOfCompleteStream = 2;  // run_started and run_finished

void write_capability_schema(JsonWriter& writer, const CapabilitySchema& schema) {
  write_schema_id_and_version(writer, schema.id, schema.version);
}

// encoded_bytes goes through write_optional_u64 because only some recorders fill it.
void write_channel_receipt(JsonWriter& writer, const ChannelReceipt& receipt, MemberOrder order) {
  JsonMember members[] = {
      {"channel", [&](JsonWriter& w) { w.write_string(spelling(receipt.channel)); }},
      {"requested", [&](JsonWriter& w) { w.write_bool(receipt.requested); }},
      {"status", [&](JsonWriter& w) { w.write_string(spelling(receipt.status)); }},
      {"item_count", [&](JsonWriter& w) { w.write_u64(receipt.item_count); }},
      {"logical_bytes", [&](JsonWriter& w) { w.write_u64(receipt.logical_bytes); }},
      {"encoded_bytes", [&](JsonWriter& w) { write_optional_u64(w, receipt.encoded_bytes); }},
  };
  write_object_members(writer, order, members);
}

// configured is written with the caller's order as well; exceeded is null when no budget was
// exceeded.
void write_budget_receipt(JsonWriter& writer, const BudgetReceipt& receipt, MemberOrder order) {
  JsonMember members[] = {
      {"configured", [&](JsonWriter& w) { write_json(w, receipt.configured, order); }},
      {"exceeded",
       [&](JsonWriter& w) {
         if (receipt.exceeded) w.write_string(spelling(*receipt.exceeded));
         else w.write_null();
       }},
      {"observed_logical_bytes", [&](JsonWriter& w) { w.write_u64(receipt.observed_logical_bytes); }},
  };
  write_object_members(writer, order, members);
}

void write_emission_failure(JsonWriter& writer, const EmissionFailure& failure, MemberOrder order) {
  JsonMember members[] = {
      {"channel",
       [&](JsonWriter& w) {
         if (failure.channel) w.write_string(spelling(*failure.channel));
         else w.write_null();
       }},
      {"message", [&](JsonWriter& w) { w.write_string(failure.message); }},
  };
  write_object_members(writer, order, members);
}

void write_guarantee(JsonWriter& writer, const std::optional<ObservationGuarantee>& guarantee) {
  if (guarantee) writer.write_string(spelling(*guarantee));
  else writer.write_null();
}

}  // namespace

// Falling out of the switch reaches fatal only when the value is none of the named enumerators,
// for example a status cast from the integer 7; the two spellings below work the same way.
std::string_view spelling(ChannelStatus status) {
  switch (status) {
    case ChannelStatus::Complete: return "complete";
    case ChannelStatus::Omitted: return "omitted";
    case ChannelStatus::Truncated: return "truncated";
    case ChannelStatus::Failed: return "failed";
  }
  fatal("channel status out of range");
}

std::string_view spelling(CapabilityStatus status) {
  switch (status) {
    case CapabilityStatus::Fulfilled: return "fulfilled";
    case CapabilityStatus::Unavailable: return "unavailable";
    case CapabilityStatus::Failed: return "failed";
    case CapabilityStatus::Incomplete: return "incomplete";
  }
  fatal("capability status out of range");
}

std::string_view spelling(ReceiptStatus status) {
  switch (status) {
    case ReceiptStatus::Complete: return "complete";
    case ReceiptStatus::Incomplete: return "incomplete";
    case ReceiptStatus::Failed: return "failed";
  }
  fatal("receipt status out of range");
}

// Envelope answers true for any request, so the per-channel loop in build_evidence_receipt never
// omits it; only the short-envelope rule there can.
bool channel_requested(const ObservationRequest& request, EvidenceChannel channel) {
  switch (channel) {
    case EvidenceChannel::NormalizedEvents: return !request.normalized_events.events.is_none();
    case EvidenceChannel::Capabilities: return !request.capabilities.empty();
    case EvidenceChannel::NativeEvidence: return request.native_evidence.enabled;
    case EvidenceChannel::Frames: return request.frames.capture != FrameCapture::None;
    case EvidenceChannel::Snapshots: return request.snapshots.capture.kind != SnapshotCaptureKind::None;
    case EvidenceChannel::InputValueEvidence: return request.input_value_evidence.enabled;
    case EvidenceChannel::Envelope: return true;
  }
  fatal("evidence channel out of range");
}

EvidenceReceipt build_evidence_receipt(const ObservationRequest& request, std::string run_id, std::string machine_id,
                                       std::string machine_version, const EmissionTally& tally,
                                       std::span<const CapabilityReceipt> capabilities) {
  EvidenceReceipt receipt;
  receipt.run_id = std::move(run_id);
  receipt.machine_id = std::move(machine_id);
  receipt.machine_version = std::move(machine_version);
  receipt.requested_guarantee = request.guarantee;

  // The loop pushes one entry per channel in kEvidenceChannels order, and the envelope entry is
  // later found by casting its enum value to an index, so that order must match the enum values.
  receipt.channels.reserve(kEvidenceChannelCount);
  for (EvidenceChannel channel : kEvidenceChannels) {
    const ChannelTally& counted = tally[channel];
    ChannelReceipt entry;
    entry.channel = channel;
    entry.requested = channel_requested(request, channel);
    // An unrequested channel is Omitted whatever was counted, though its counts are still copied.
    // A requested one takes the tally's status, or Complete when the sink never set one. For
    // example, requested Frames with tally status Truncated gives Truncated, while unrequested
    // Snapshots with three counted items gives Omitted with item_count 3.
    entry.status = !entry.requested ? ChannelStatus::Omitted : counted.status.value_or(ChannelStatus::Complete);
    entry.item_count = counted.item_count;
    entry.logical_bytes = counted.logical_bytes;
    receipt.channels.push_back(entry);
  }
  // Example: a run that emitted only run_started has an envelope count of 1, which is short.
  bool envelope_short = tally[EvidenceChannel::Envelope].item_count < kEnvelopeItemsOfCompleteStream;
  // Without a failure a short envelope is marked Omitted; with a failure it keeps its tally status
  // and the failure sets the overall status to Failed below.
  if (!tally.failure && envelope_short) {
    receipt.channels[static_cast<std::size_t>(EvidenceChannel::Envelope)].status = ChannelStatus::Omitted;
  }

  receipt.capabilities.assign(capabilities.begin(), capabilities.end());
  auto any_capability = [&](CapabilityStatus status) {
    return std::ranges::any_of(receipt.capabilities, [&](const CapabilityReceipt& c) { return c.status == status; });
  };
  bool truncated = std::ranges::any_of(receipt.channels,
                                       [](const ChannelReceipt& c) { return c.status == ChannelStatus::Truncated; });
  // Failed outranks Incomplete, which outranks Complete: a recorded failure or any Failed
  // capability gives Failed even when channels were also truncated. Unavailable capabilities and
  // omitted channels leave the status Complete.
  if (tally.failure || any_capability(CapabilityStatus::Failed)) {
    receipt.status = ReceiptStatus::Failed;
  } else if (any_capability(CapabilityStatus::Incomplete) || truncated || envelope_short) {
    receipt.status = ReceiptStatus::Incomplete;
  } else {
    receipt.status = ReceiptStatus::Complete;
  }
  // Otherwise fulfilled_guarantee stays empty and is written as null.
  if (receipt.status == ReceiptStatus::Complete) receipt.fulfilled_guarantee = request.guarantee;

  // Pairs the budgets configured in the request with what the tally observed: the most recently
  // exceeded budget and the total logical bytes.
  receipt.budgets = BudgetReceipt{request.budgets, tally.last_exceeded, tally.total_logical_bytes};
  receipt.failure = tally.failure;
  return receipt;
}

// output_schema is written as its id and version, or as null when the capability has no schema.
void write_capability_receipt(JsonWriter& writer, const CapabilityReceipt& receipt, MemberOrder order) {
  JsonMember members[] = {
      {"id", [&](JsonWriter& w) { w.write_string(receipt.id); }},
      {"status", [&](JsonWriter& w) { w.write_string(spelling(receipt.status)); }},
      {"output_schema",
       [&](JsonWriter& w) {
         if (receipt.output_schema) write_capability_schema(w, *receipt.output_schema);
         else w.write_null();
       }},
      {"logical_bytes", [&](JsonWriter& w) { w.write_u64(receipt.logical_bytes); }},
      {"message", [&](JsonWriter& w) { write_optional_string(w, receipt.message); }},
  };
  write_object_members(writer, order, members);
}

// Writes the channels and capabilities arrays in the order they are stored, and passes order down
// to every nested object.
void write_evidence_receipt(JsonWriter& writer, const EvidenceReceipt& receipt, MemberOrder order) {
  JsonMember members[] = {
      {"schema_version", [&](JsonWriter& w) { write_schema_version(w, receipt.schema_version); }},
      {"run_id", [&](JsonWriter& w) { w.write_string(receipt.run_id); }},
      {"machine_id", [&](JsonWriter& w) { w.write_string(receipt.machine_id); }},
      {"machine_version", [&](JsonWriter& w) { w.write_string(receipt.machine_version); }},
      {"requested_guarantee", [&](JsonWriter& w) { w.write_string(spelling(receipt.requested_guarantee)); }},
      {"fulfilled_guarantee", [&](JsonWriter& w) { write_guarantee(w, receipt.fulfilled_guarantee); }},
      {"status", [&](JsonWriter& w) { w.write_string(spelling(receipt.status)); }},
      {"channels",
       [&](JsonWriter& w) {
         w.begin_array();
         for (const ChannelReceipt& channel : receipt.channels) write_channel_receipt(w, channel, order);
         w.end_array();
       }},
      {"capabilities",
       [&](JsonWriter& w) {
         w.begin_array();
         for (const CapabilityReceipt& capability : receipt.capabilities) {
           write_capability_receipt(w, capability, order);
         }
         w.end_array();
       }},
      {"budgets", [&](JsonWriter& w) { write_budget_receipt(w, receipt.budgets, order); }},
      {"failure",
       [&](JsonWriter& w) {
         if (receipt.failure) write_emission_failure(w, *receipt.failure, order);
         else w.write_null();
       }},
  };
  write_object_members(writer, order, members);
}

}  // namespace lumivar
