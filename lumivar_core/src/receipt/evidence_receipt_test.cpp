/*
 * Tests build_evidence_receipt and write_evidence_receipt. Covered are the seven channels in fixed
 * order, which request fields mark a channel requested, and how channel, envelope, capability and
 * failure states combine into the receipt status and fulfilled guarantee. Also covered are the
 * budget section and the exact JSON in key order and in document order. Every receipt is built
 * through helpers with the same run and machine identifiers, so the expected JSON can spell them
 * out.
 */
#include "lumivar_core/receipt/evidence_receipt.hpp"

#include <gtest/gtest.h>

#include "lumivar_core/encoding/hex_testing.hpp"

namespace lumivar {
namespace {

// Two envelope items are what these tests treat as a complete envelope; with one item the envelope
// reads omitted and the receipt incomplete.
EmissionTally complete_envelope() {
  EmissionTally tally;
  tally[EvidenceChannel::Envelope].item_count = 2;
  return tally;
}

// A capability receipt that varies only in id and status: no output schema, zero logical bytes and
// no message.
CapabilityReceipt capability(std::string id, CapabilityStatus status) {
  return CapabilityReceipt{std::move(id), status, std::nullopt, 0, std::nullopt};
}

// Fixed run "run-1", machine "chip8" and version "mv", the values the expected JSON below spells
// out.
EvidenceReceipt build(const ObservationRequest& request, const EmissionTally& tally,
                      std::vector<CapabilityReceipt> capabilities = {}) {
  return build_evidence_receipt(request, "run-1", "chip8", "mv", tally, capabilities);
}

// Channel statuses in channel order, so all seven can be compared in one expectation.
std::vector<ChannelStatus> statuses(const EvidenceReceipt& receipt) {
  std::vector<ChannelStatus> out;
  for (const ChannelReceipt& channel : receipt.channels) out.push_back(channel.status);
  return out;
}

constexpr ChannelStatus kOmitted = ChannelStatus::Omitted;
constexpr ChannelStatus kComplete = ChannelStatus::Complete;

// A default request marks only the envelope requested, so the other six channels read omitted.
// With the envelope complete the receipt is complete and fulfils the Summary guarantee;
// encoded_bytes stays empty because build never sets it.
TEST(EvidenceReceipt, DefaultRequestWithCompleteEnvelope) {
  EvidenceReceipt receipt = build(ObservationRequest{}, complete_envelope());
  EXPECT_EQ(receipt.schema_version, (SchemaVersion{2, 1, 0}));
  ASSERT_EQ(receipt.channels.size(), 7u);
  // The channel at index i is kEvidenceChannels[i]; later tests rely on this, reading frames at
  // index 3 and envelope at index 6.
  for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(receipt.channels[i].channel, kEvidenceChannels[i]);
  EXPECT_EQ(statuses(receipt), (std::vector{kOmitted, kOmitted, kOmitted, kOmitted, kOmitted, kOmitted, kComplete}));
  EXPECT_EQ(receipt.status, ReceiptStatus::Complete);
  EXPECT_EQ(receipt.fulfilled_guarantee, ObservationGuarantee::Summary);
  EXPECT_EQ(receipt.channels[6].item_count, 2u);
  EXPECT_FALSE(receipt.channels[6].encoded_bytes.has_value());
}

// Each field set here marks one channel requested; the capabilities channel is requested by
// listing a capability. A requested channel with no tallied items and no truncation still reads
// complete.
TEST(EvidenceReceipt, RequestedChannels) {
  ObservationRequest request;
  request.normalized_events.events = EventSelectionLevel::Lifecycle;
  request.capabilities.push_back(CapabilityRequest{"chip8.framebuffer", false, JsonValue()});
  request.native_evidence.enabled = true;
  request.frames.capture = FrameCapture::Hashes;
  request.snapshots.capture = SnapshotCapture{SnapshotCaptureKind::EverySteps, 0};
  request.input_value_evidence.enabled = true;
  EvidenceReceipt receipt = build(request, complete_envelope());
  for (const ChannelReceipt& channel : receipt.channels) {
    EXPECT_TRUE(channel.requested) << spelling(channel.channel);
    EXPECT_EQ(channel.status, kComplete) << spelling(channel.channel);
  }
}

// Table-driven: every case builds from the same request with full frame capture, so frames is
// requested and snapshots is not. Each case gives the expected receipt status and the frames and
// envelope channel statuses.
TEST(EvidenceReceipt, StatusRules) {
  ObservationRequest frames;
  frames.frames.capture = FrameCapture::Full;

  EmissionTally complete = complete_envelope();
  EmissionTally truncated_frames = complete_envelope();
  truncated_frames[EvidenceChannel::Frames].status = ChannelStatus::Truncated;
  EmissionTally truncated_unrequested = complete_envelope();
  truncated_unrequested[EvidenceChannel::Snapshots].status = ChannelStatus::Truncated;
  EmissionTally short_envelope;
  short_envelope[EvidenceChannel::Envelope].item_count = 1;
  EmissionTally failed = complete_envelope();
  failed.failure = EmissionFailure{EvidenceChannel::Frames, "boom"};
  failed[EvidenceChannel::Frames].status = ChannelStatus::Failed;
  EmissionTally failed_short;
  failed_short.failure = EmissionFailure{std::nullopt, "boom"};

  struct Case {
    const char* name;
    // Held by reference: the cases point at the tallies declared above, which outlive the loop.
    const EmissionTally& tally;
    std::vector<CapabilityReceipt> capabilities;
    ReceiptStatus status;
    ChannelStatus frames_status;
    ChannelStatus envelope_status;
  };
  const Case cases[] = {
      {"complete", complete, {}, ReceiptStatus::Complete, kComplete, kComplete},
      {"truncated frames", truncated_frames, {}, ReceiptStatus::Incomplete, ChannelStatus::Truncated, kComplete},
      // An unrequested channel reads omitted whatever happened on it.
      {"truncated unrequested", truncated_unrequested, {}, ReceiptStatus::Complete, kComplete, kComplete},
      {"run_finished missing", short_envelope, {}, ReceiptStatus::Incomplete, kComplete, kOmitted},
      {"failure", failed, {}, ReceiptStatus::Failed, ChannelStatus::Failed, kComplete},
      // With a failure recorded the short envelope keeps its own status.
      {"failure, short envelope", failed_short, {}, ReceiptStatus::Failed, kComplete, kComplete},
      {"failed capability",
       complete,
       {capability("a.b", CapabilityStatus::Fulfilled), capability("c.d", CapabilityStatus::Failed)},
       ReceiptStatus::Failed,
       kComplete,
       kComplete},
      {"incomplete capability",
       complete,
       {capability("a.b", CapabilityStatus::Incomplete)},
       ReceiptStatus::Incomplete,
       kComplete,
       kComplete},
      {"unavailable capability",
       complete,
       {capability("a.b", CapabilityStatus::Unavailable)},
       ReceiptStatus::Complete,
       kComplete,
       kComplete},
  };
  // Besides the statuses, each case checks three more rules. A fulfilled guarantee is present
  // exactly when the status is complete. Capability receipts are copied through in order, and the
  // tally's failure is copied unchanged, including when it is absent.
  for (const Case& c : cases) {
    EvidenceReceipt receipt = build(frames, c.tally, c.capabilities);
    EXPECT_EQ(receipt.status, c.status) << c.name;
    EXPECT_EQ(receipt.channels[3].status, c.frames_status) << c.name;
    EXPECT_EQ(receipt.channels[6].status, c.envelope_status) << c.name;
    EXPECT_EQ(receipt.fulfilled_guarantee.has_value(), c.status == ReceiptStatus::Complete) << c.name;
    EXPECT_EQ(receipt.capabilities, c.capabilities) << c.name;
    EXPECT_EQ(receipt.failure, c.tally.failure) << c.name;
  }
}

// The configured budgets are copied from the request, and observed_logical_bytes comes from the
// tally total (77 here). exceeded stays empty until the tally records a last exceeded kind.
TEST(EvidenceReceipt, BudgetReceipt) {
  ObservationRequest request;
  request.budgets.max_frame_bytes = 100;
  EmissionTally tally = complete_envelope();
  tally.total_logical_bytes = 77;
  EvidenceReceipt fitted = build(request, tally);
  EXPECT_EQ(fitted.budgets.configured, request.budgets);
  EXPECT_FALSE(fitted.budgets.exceeded.has_value());
  EXPECT_EQ(fitted.budgets.observed_logical_bytes, 77u);
  tally.last_exceeded = BudgetKind::FrameBytes;
  EXPECT_EQ(build(request, tally).budgets.exceeded, BudgetKind::FrameBytes);
}

// Requested frames with a truncated frame tally (3 items, 150 bytes) make the receipt incomplete,
// so fulfilled_guarantee is null while the requested guarantee is summary. The same receipt feeds
// both JSON tests.
EvidenceReceipt sample_receipt() {
  ObservationRequest request;
  request.frames.capture = FrameCapture::Hashes;
  request.budgets.max_frame_bytes = 64;
  EmissionTally tally = complete_envelope();
  tally[EvidenceChannel::Frames] = ChannelTally{3, 150, ChannelStatus::Truncated};
  tally.total_logical_bytes = 150;
  tally.last_exceeded = BudgetKind::FrameBytes;
  CapabilityReceipt fulfilled{"chip8.framebuffer", CapabilityStatus::Fulfilled,
                              CapabilitySchema{"chip8.framebuffer", {1, 0, 0}}, 12, std::nullopt};
  return build_evidence_receipt(request, "run-1", "chip8", "mv", tally,
                                std::vector{fulfilled, capability("x.y", CapabilityStatus::Unavailable)});
}

// The eight budget limits that sort after max_frame_bytes, all null, in the key order the expected
// text needs.
constexpr std::string_view kNullBudgets =
    R"("max_input_value_bytes":null,"max_input_value_events":null,"max_native_bytes":null,)"
    R"("max_native_events":null,"max_normalized_bytes":null,"max_normalized_events":null,)"
    R"("max_snapshot_bytes":null,"max_total_logical_bytes":null)";

// With the writer's and the function's defaults the output is compact and the members of every
// object, nested ones included, appear in sorted key order.
TEST(EvidenceReceipt, KeyOrderJson) {
  JsonWriter writer;
  write_evidence_receipt(writer, sample_receipt());
  // One channel object in sorted key order; encoded_bytes is always null because build never sets
  // it.
  auto channel = [](std::string_view name, bool requested, std::string_view status, int items, int bytes) {
    return R"({"channel":")" + std::string(name) + R"(","encoded_bytes":null,"item_count":)" + std::to_string(items) +
           R"(,"logical_bytes":)" + std::to_string(bytes) + R"(,"requested":)" + (requested ? "true" : "false") +
           R"(,"status":")" + std::string(status) + R"("})";
  };
  std::string expected =
      R"({"budgets":{"configured":{"max_capability_bytes":null,"max_frame_bytes":64,)" + std::string(kNullBudgets) +
      R"(},"exceeded":"frame_bytes","observed_logical_bytes":150},)"
      R"("capabilities":[{"id":"chip8.framebuffer","logical_bytes":12,"message":null,)"
      R"("output_schema":{"id":"chip8.framebuffer","version":{"major":1,"minor":0,"patch":0}},"status":"fulfilled"},)"
      R"({"id":"x.y","logical_bytes":0,"message":null,"output_schema":null,"status":"unavailable"}],)"
      R"("channels":[)" +
      channel("normalized_events", false, "omitted", 0, 0) + "," + channel("capabilities", false, "omitted", 0, 0) +
      "," + channel("native_evidence", false, "omitted", 0, 0) + "," + channel("frames", true, "truncated", 3, 150) +
      "," + channel("snapshots", false, "omitted", 0, 0) + "," +
      channel("input_value_evidence", false, "omitted", 0, 0) + "," + channel("envelope", true, "complete", 2, 0) +
      R"(],"failure":null,"fulfilled_guarantee":null,"machine_id":"chip8","machine_version":"mv",)"
      R"("requested_guarantee":"summary","run_id":"run-1","schema_version":{"major":2,"minor":1,"patch":0},)"
      R"("status":"incomplete"})";
  // A byte-for-byte comparison, so spacing and member order must match exactly.
  EXPECT_BYTES_EQ(expected, writer.view());
}

// Trimming to one channel and one capability keeps the expected text short. The failure has a null
// channel and a message with quotes, which checks both the null and the string escaping. Document
// order follows the receipt's own layout, from schema_version first to failure last, and the
// pretty style indents by two spaces.
TEST(EvidenceReceipt, DocumentOrderJson) {
  EvidenceReceipt receipt = sample_receipt();
  receipt.channels.resize(1);
  receipt.capabilities.resize(1);
  receipt.failure = EmissionFailure{std::nullopt, "sink \"a\" failed"};
  JsonWriter writer(JsonStyle::pretty);
  write_evidence_receipt(writer, receipt, MemberOrder::DocumentOrder);
  EXPECT_EQ(writer.view(),
            R"({
  "schema_version": {
    "major": 2,
    "minor": 1,
    "patch": 0
  },
  "run_id": "run-1",
  "machine_id": "chip8",
  "machine_version": "mv",
  "requested_guarantee": "summary",
  "fulfilled_guarantee": null,
  "status": "incomplete",
  "channels": [
    {
      "channel": "normalized_events",
      "requested": false,
      "status": "omitted",
      "item_count": 0,
      "logical_bytes": 0,
      "encoded_bytes": null
    }
  ],
  "capabilities": [
    {
      "id": "chip8.framebuffer",
      "status": "fulfilled",
      "output_schema": {
        "id": "chip8.framebuffer",
        "version": {
          "major": 1,
          "minor": 0,
          "patch": 0
        }
      },
      "logical_bytes": 12,
      "message": null
    }
  ],
  "budgets": {
    "configured": {
      "max_normalized_events": null,
      "max_normalized_bytes": null,
      "max_capability_bytes": null,
      "max_native_events": null,
      "max_native_bytes": null,
      "max_frame_bytes": 64,
      "max_snapshot_bytes": null,
      "max_input_value_events": null,
      "max_input_value_bytes": null,
      "max_total_logical_bytes": null
    },
    "exceeded": "frame_bytes",
    "observed_logical_bytes": 150
  },
  "failure": {
    "channel": null,
    "message": "sink \"a\" failed"
  }
})");
}

// ChannelStatus, CapabilityStatus and ReceiptStatus share some spellings, such as "failed", so a
// JSON status is only meaningful together with the member it sits in.
TEST(EvidenceReceipt, Spellings) {
  EXPECT_EQ(spelling(ChannelStatus::Complete), "complete");
  EXPECT_EQ(spelling(ChannelStatus::Omitted), "omitted");
  EXPECT_EQ(spelling(ChannelStatus::Truncated), "truncated");
  EXPECT_EQ(spelling(ChannelStatus::Failed), "failed");
  EXPECT_EQ(spelling(CapabilityStatus::Fulfilled), "fulfilled");
  EXPECT_EQ(spelling(CapabilityStatus::Unavailable), "unavailable");
  EXPECT_EQ(spelling(CapabilityStatus::Failed), "failed");
  EXPECT_EQ(spelling(CapabilityStatus::Incomplete), "incomplete");
  EXPECT_EQ(spelling(ReceiptStatus::Complete), "complete");
  EXPECT_EQ(spelling(ReceiptStatus::Incomplete), "incomplete");
  EXPECT_EQ(spelling(ReceiptStatus::Failed), "failed");
}

}  // namespace
}  // namespace lumivar
