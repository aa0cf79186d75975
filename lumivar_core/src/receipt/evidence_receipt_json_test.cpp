/*
 * Checks that read_evidence_receipt turns the output of write_evidence_receipt back into an equal
 * receipt, and that it refuses damaged text with exact messages. A fully populated receipt is
 * written in both member orders and both JSON styles and read back each time. The compact
 * document-order text is then edited in two ways: the last member is dropped, and the receipt
 * status is misspelled.
 */
#include "lumivar_core/receipt/evidence_receipt_json.hpp"

#include <gtest/gtest.h>

namespace lumivar {
namespace {

// Fills the optional members with non-null values so the round trip reads each of them: a recorded
// failure, an exceeded budget, a capability with a schema and one with a message. Because a
// failure is recorded, the built receipt's status is failed.
EvidenceReceipt full_receipt() {
  ObservationRequest request;
  request.normalized_events.events = EventSelectionLevel::All;
  request.budgets.max_frame_bytes = 10;
  EmissionTally tally;
  tally[EvidenceChannel::NormalizedEvents].item_count = 4;
  tally[EvidenceChannel::NormalizedEvents].logical_bytes = 400;
  tally.last_exceeded = BudgetKind::FrameBytes;
  tally.failure = EmissionFailure{EvidenceChannel::Frames, "emission budget exceeded: FrameBytes"};
  const CapabilityReceipt capabilities[] = {
      {"test.a", CapabilityStatus::Fulfilled, CapabilitySchema{"test.a", {1, 2, 3}}, 17, std::nullopt},
      {"test.b", CapabilityStatus::Unavailable, std::nullopt, 0, "not declared"},
  };
  EvidenceReceipt receipt = build_evidence_receipt(request, "run-1", "m", "v", tally, capabilities);
  // Set after building because build_evidence_receipt leaves encoded_bytes empty, and the reader
  // must also be shown a non-null value.
  receipt.channels[0].encoded_bytes = 321;
  return receipt;
}

TEST(EvidenceReceiptJson, BothMemberOrdersReadBack) {
  const EvidenceReceipt receipt = full_receipt();
  // Without a failure in the receipt, the round trip would only cover a null failure member.
  ASSERT_TRUE(receipt.failure);
  for (MemberOrder order : {MemberOrder::KeyOrder, MemberOrder::DocumentOrder}) {
    for (JsonStyle style : {JsonStyle::compact, JsonStyle::pretty}) {
      JsonWriter writer(style);
      write_evidence_receipt(writer, receipt, order);
      auto read = read_required_document<EvidenceReceipt>(writer.view(), read_evidence_receipt);
      ASSERT_TRUE(read) << read.error().message;
      EXPECT_EQ(*read, receipt);
    }
  }
}

TEST(EvidenceReceiptJson, RefusesMissingMembersAndUnknownSpellings) {
  JsonWriter writer(JsonStyle::compact);
  write_evidence_receipt(writer, full_receipt(), MemberOrder::DocumentOrder);
  std::string text(writer.view());
  // In document order failure is the last member, so cutting at its preceding comma and closing
  // the brace leaves an object missing only that member. The error is placed at the closing brace,
  // whose 1-based column equals the string length.
  const std::string without_failure = text.substr(0, text.rfind(",\"failure\"")) + "}";
  EXPECT_EQ(read_required_document<EvidenceReceipt>(without_failure, read_evidence_receipt).error().message,
            "missing field `failure` at line 1 column " + std::to_string(without_failure.size()));
  std::string wrong_status = text;
  // 17 is the length of "status":"failed" with its quotes. In document order the receipt status
  // comes before channels and capabilities, so find hits the receipt's own status and not a
  // channel's.
  wrong_status.replace(wrong_status.find("\"status\":\"failed\""), 17, "\"status\":\"broken\"");
  EXPECT_TRUE(read_required_document<EvidenceReceipt>(wrong_status, read_evidence_receipt)
                  .error()
                  .message.starts_with("unknown variant `broken`, expected one of `complete`, `incomplete`, `failed`"));
}

}  // namespace
}  // namespace lumivar
