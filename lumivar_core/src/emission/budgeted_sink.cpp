/*
 * Gates every emission of a run against the observation request's budgets and forwards what
 * passes. emit maps an emission to an evidence channel; an emission with no channel (the evidence
 * receipt) is only forwarded. Otherwise admit works out the channel's prospective item count, byte
 * figure and run total, checks them against the channel's limits and the total, and applies the
 * overflow policy. forward hands the emission to the file recorder and then the Python batch sink,
 * and count updates the tally only after forwarding succeeded. finish builds the evidence receipt
 * from the tally and the kept capability receipts and emits it once.
 */
#include "lumivar_core/emission/budgeted_sink.hpp"

#include <format>
#include <limits>
#include <utility>

namespace lumivar {

namespace {

// Largest counter value; admit compares against it before any addition so that no counter wraps.
constexpr std::uint64_t kMaxCount = std::numeric_limits<std::uint64_t>::max();

// One limit plus the budget kind reported when it is exceeded; an empty value means no limit
// applies.
struct Limit {
  std::optional<std::uint64_t> value;
  BudgetKind kind = BudgetKind::TotalLogicalBytes;
};

// The item and byte limits of a channel; absent limits do not apply.
struct ChannelLimits {
  Limit items;
  Limit bytes;
};

// Maps a channel to its item and byte limits. The run-wide total is not returned here because
// admit applies it to every channel.
ChannelLimits channel_limits(const EmissionBudgets& budgets, EvidenceChannel channel) {
  // clang-format off
  switch (channel) {
    case EvidenceChannel::NormalizedEvents:
      return {{budgets.max_normalized_events, BudgetKind::NormalizedEvents},
              {budgets.max_normalized_bytes, BudgetKind::NormalizedBytes}};
    // Capabilities, frames and snapshots have only a byte limit; the default items Limit has no
    // value and never trips.
    case EvidenceChannel::Capabilities:
      return {{}, {budgets.max_capability_bytes, BudgetKind::CapabilityBytes}};
    case EvidenceChannel::NativeEvidence:
      return {{budgets.max_native_events, BudgetKind::NativeEvents},
              {budgets.max_native_bytes, BudgetKind::NativeBytes}};
    case EvidenceChannel::Frames:
      return {{}, {budgets.max_frame_bytes, BudgetKind::FrameBytes}};
    case EvidenceChannel::Snapshots:
      return {{}, {budgets.max_snapshot_bytes, BudgetKind::SnapshotBytes}};
    case EvidenceChannel::InputValueEvidence:
      return {{budgets.max_input_value_events, BudgetKind::InputValueEvents},
              {budgets.max_input_value_bytes, BudgetKind::InputValueBytes}};
    // The envelope has neither limit, though the run total is still checked for it in admit.
    case EvidenceChannel::Envelope:
      return {};
  }
  // clang-format on
  fatal("evidence channel out of range");
}

// Strictly greater, so a figure equal to its limit is within budget. With a limit of 2, the second
// item gives 2 and passes, while the third gives 3 and trips.
bool exceeds(const Limit& limit, std::uint64_t figure) { return limit.value && figure > *limit.value; }

}  // namespace

// Private, so outside code obtains a sink through create and its request check.
BudgetedSink::BudgetedSink(ObservationRequest request, std::string run_id, std::string machine_id,
                           std::string machine_version, DownstreamSinks downstream)
    : request_(std::move(request)),
      run_id_(std::move(run_id)),
      machine_id_(std::move(machine_id)),
      machine_version_(std::move(machine_version)),
      downstream_(downstream) {}

Result<BudgetedSink> BudgetedSink::create(ObservationRequest request, std::string run_id, std::string machine_id,
                                          std::string machine_version, DownstreamSinks downstream) {
  // A request that fails the check yields that error and no sink.
  if (Result<void> checked = check_observation_request(request); !checked) {
    return std::unexpected(checked.error());
  }
  return BudgetedSink(std::move(request), std::move(run_id), std::move(machine_id), std::move(machine_version),
                      downstream);
}

// Decides on one emission of the given size without changing any counter; count commits the
// figures later. Under allow_incomplete a refusal marks the channel truncated and returns Refused.
// Under fail it marks the channel failed, records the failure and returns the budget error.
Result<BudgetedSink::Admission> BudgetedSink::admit(EvidenceChannel channel, std::uint64_t logical_bytes) {
  // Taken by reference so the status changes below land in the tally itself.
  ChannelTally& counted = tally_[channel];
  // Frames and the envelope have no running limit, but their counters are
  // checked like every other so that none of them can wrap.
  if (counted.item_count == kMaxCount) return fail("emission item count overflow");
  // Written as a subtraction so the check cannot overflow: with 10 bytes counted, at most 2^64 -
  // 11 more fit. These overflow errors return without marking the channel or recording a failure.
  if (logical_bytes > kMaxCount - counted.logical_bytes) return fail("emission byte count overflow");
  // The run total sums every channel, so it can reach the maximum before any single channel does.
  if (logical_bytes > kMaxCount - tally_.total_logical_bytes) return fail("total emission byte count overflow");
  // Prospective figures: what the counters would become if this emission were admitted.
  std::uint64_t items = counted.item_count + 1;
  // A frame's byte limit bounds each frame on its own.
  std::uint64_t bytes = channel == EvidenceChannel::Frames ? logical_bytes : counted.logical_bytes + logical_bytes;
  std::uint64_t total = tally_.total_logical_bytes + logical_bytes;

  // The checks run in a fixed order, items, then channel bytes, then run total, and only the first
  // exceeded kind is reported. A third event that breaks all three reports NormalizedEvents.
  ChannelLimits limits = channel_limits(request_.budgets, channel);
  std::optional<BudgetKind> exceeded;
  if (exceeds(limits.items, items)) {
    exceeded = limits.items.kind;
  } else if (exceeds(limits.bytes, bytes)) {
    exceeded = limits.bytes.kind;
  } else if (exceeds(Limit{request_.budgets.max_total_logical_bytes, BudgetKind::TotalLogicalBytes}, total)) {
    exceeded = BudgetKind::TotalLogicalBytes;
  }
  // Admitted, with the tally left untouched until count.
  if (!exceeded) return Admission::Admitted;

  // Set under both policies, so the receipt can name the last budget hit even when nothing failed.
  tally_.last_exceeded = *exceeded;
  std::string message = std::format("emission budget exceeded: {}", message_text(*exceeded));
  // Under allow_incomplete the emission is dropped without error and no failure is recorded. Later
  // emissions on the channel are still judged on their own figures.
  if (request_.overflow == OverflowPolicy::AllowIncomplete) {
    // A channel that already failed stays failed: truncation is the lesser news.
    if (counted.status != ChannelStatus::Failed) counted.status = ChannelStatus::Truncated;
    return Admission::Refused;
  }
  // Under fail the channel is marked and the failure recorded before the error is returned, so the
  // receipt reports it even if the caller ignores the result.
  mark_failed(channel);
  record_failure(channel, message);
  return fail(std::move(message));
}

// The file recorder goes first, and a failure there returns before the Python sink is offered the
// emission. The Python sink's result is returned as is, and with neither sink present this
// succeeds.
Result<void> BudgetedSink::forward(const OwnedEmission& emission) {
  if (downstream_.file_recorder != nullptr) {
    if (Result<void> written = downstream_.file_recorder->emit(emission); !written) return written;
  }
  if (downstream_.python_batch_sink != nullptr) return downstream_.python_batch_sink->emit(emission);
  return {};
}

// Called only after admit admitted the same channel and size and the emission was delivered, so
// the figures here are the ones admit already checked.
void BudgetedSink::count(EvidenceChannel channel, std::uint64_t logical_bytes) {
  // admit checked that none of these can overflow.
  ChannelTally& counted = tally_[channel];
  counted.item_count += 1;
  counted.logical_bytes += logical_bytes;
  tally_.total_logical_bytes += logical_bytes;
}

// Nothing in this file resets Failed: admit moves only a channel that is not failed to Truncated.
void BudgetedSink::mark_failed(EvidenceChannel channel) { tally_[channel].status = ChannelStatus::Failed; }

// Overwrites any earlier failure, so the receipt carries the most recent one.
void BudgetedSink::record_failure(std::optional<EvidenceChannel> channel, std::string message) {
  tally_.failure = EmissionFailure{channel, std::move(message)};
}

Result<void> BudgetedSink::emit(const OwnedEmission& emission) {
  std::optional<EvidenceChannel> channel = emission_channel(emission.kind());
  if (!channel) {
    // The evidence receipt: not budgeted, not counted, and its failure
    // belongs to no channel.
    Result<void> forwarded = forward(emission);
    if (!forwarded) record_failure(std::nullopt, forwarded.error().message);
    return forwarded;
  }
  // Measured once and passed to both admit and count, so both see the same size.
  std::uint64_t logical_bytes = emission.logical_bytes();
  Result<Admission> admission = admit(*channel, logical_bytes);
  // A counter overflow, or a budget error under fail.
  if (!admission) return std::unexpected(std::move(admission.error()));
  // A refusal under allow_incomplete is a success to the caller; the emission is neither forwarded
  // nor counted.
  if (*admission == Admission::Refused) return {};
  Result<void> forwarded = forward(emission);
  if (!forwarded) {
    // A downstream failure fails the channel under either policy. The emission stays uncounted
    // even if the file recorder had already taken it.
    mark_failed(*channel);
    record_failure(*channel, forwarded.error().message);
    return forwarded;
  }
  count(*channel, logical_bytes);
  return {};
}

// Each output is handled on its own: its canonical JSON is measured, admitted, sent to both sinks
// and counted. A failed conversion or a refusal skips just that output, and the loop goes on.
void BudgetedSink::record_capability_outputs(std::span<const CapabilityOutput> outputs) {
  constexpr EvidenceChannel kChannel = EvidenceChannel::Capabilities;
  for (const CapabilityOutput& output : outputs) {
    Result<std::string> json = capability_output_json(output);
    // A value with no canonical JSON, such as a non-finite float, fails the channel and records
    // the failure, but later outputs are still tried.
    if (!json) {
      mark_failed(kChannel);
      record_failure(kChannel, std::move(json.error().message));
      continue;
    }
    std::uint64_t logical_bytes = json->size();
    // A "fail" overflow is recorded by admit; nothing is returned from here.
    Result<Admission> admission = admit(kChannel, logical_bytes);
    // Errors from admit stop here. Under fail, admit has already marked the channel and recorded
    // the failure; an overflow error just skips the output.
    if (!admission || *admission == Admission::Refused) continue;
    // Both sinks receive the output together with the same JSON that was measured.
    if (downstream_.file_recorder != nullptr)
      downstream_.file_recorder->record_encoded_capability_output(output, *json);
    if (downstream_.python_batch_sink != nullptr) {
      downstream_.python_batch_sink->record_encoded_capability_output(output, *json);
    }
    // The downstream calls' results are not checked here, so an admitted output is counted once
    // both calls return.
    count(kChannel, logical_bytes);
  }
}

// Not budgeted and never sent to the file recorder. Each call appends, so receipts from several
// calls accumulate in arrival order.
void BudgetedSink::record_capability_receipts(std::span<const CapabilityReceipt> receipts) {
  capability_receipts_.insert(capability_receipts_.end(), receipts.begin(), receipts.end());
  if (downstream_.python_batch_sink != nullptr) downstream_.python_batch_sink->record_capability_receipts(receipts);
}

// Builds from the current state without emitting, so it may be called any number of times.
EvidenceReceipt BudgetedSink::build_receipt() const {
  return build_evidence_receipt(request_, run_id_, machine_id_, machine_version_, tally_, capability_receipts_);
}

// receipt_emitted_ is set only after the receipt was forwarded. On a forwarding failure, emit has
// recorded a failure with no channel, so the next call builds a receipt that reports it.
Result<EvidenceReceipt> BudgetedSink::finish() {
  if (receipt_emitted_) return fail("budgeted sink already emitted an evidence receipt");
  EvidenceReceipt receipt = build_receipt();
  // If the receipt cannot be turned into an emission, the error is returned before anything is
  // forwarded.
  Result<OwnedEmission> emission = OwnedEmission::evidence_receipt(receipt);
  if (!emission) return std::unexpected(std::move(emission.error()));
  if (Result<void> emitted = emit(*emission); !emitted) return std::unexpected(std::move(emitted.error()));
  receipt_emitted_ = true;
  return receipt;
}

}  // namespace lumivar
