/*
 * Tests the recorder receipt against one fixture, a complete receipt built from two channels,
 * which each case changes in a single way. They cover the sums and overflow messages of
 * complete_recorder_receipt, and every validation rule in the order validate_recorder_receipt
 * checks them. They also check is_publishable for each case, and that both member orders of the
 * JSON form read back to an equal receipt.
 */
#include "lumivar_recorder/publication/recorder_receipt.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace lumivar::recorder {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// Only NormalizedEvents and Frames are filled. The evidence status is Incomplete, which is copied
// through without affecting publishability. .value() throws if the build fails, which fails the
// test.
RecorderReceipt two_channel_receipt() {
  ChannelStatsTable stats{};
  stats[index_of(RecorderChannel::NormalizedEvents)] = ChannelRecorderStats{3, 600, 3, 90000, 40000};
  stats[index_of(RecorderChannel::Frames)] = ChannelRecorderStats{1, 5, 1, 700, 500};
  return complete_recorder_receipt(stats, ReceiptStatus::Incomplete).value();
}

TEST(RecorderReceipt, CompleteReceiptSumsChannelsInOrder) {
  const RecorderReceipt receipt = two_channel_receipt();
  ASSERT_EQ(receipt.channels.size(), 2u);
  EXPECT_EQ(receipt.channels[0].channel, RecorderChannel::NormalizedEvents);
  EXPECT_EQ(receipt.channels[1].channel, RecorderChannel::Frames);
  // Segments are 3 + 1 and records 600 + 5, encoded bytes are 40000 + 500, and the files are 4
  // segments plus the 3 run documents.
  EXPECT_EQ(receipt.segment_count, 4u);
  EXPECT_EQ(receipt.record_count, 605u);
  EXPECT_EQ(receipt.encoded_bytes, 40500u);
  EXPECT_EQ(receipt.file_count, 7u);
  EXPECT_EQ(receipt.evidence_status, ReceiptStatus::Incomplete);
  EXPECT_TRUE(validate_recorder_receipt(receipt));
  EXPECT_TRUE(is_publishable(receipt));

  ChannelStatsTable overflowing{};
  // Index 0 already holds max records, so index 1's single record overflows the record total.
  // Segments, checked first, sum to 2 without trouble.
  overflowing[0] = ChannelRecorderStats{1, kMax, 1, 1, 1};
  overflowing[1] = ChannelRecorderStats{1, 1, 1, 1, 1};
  EXPECT_EQ(complete_recorder_receipt(overflowing, ReceiptStatus::Complete).error().message,
            "run record-count total overflowed");
  ChannelStatsTable too_many_files{};
  // max - 2 segments fit the segment total but leave no room for the three run documents added to
  // file_count.
  too_many_files[0] = ChannelRecorderStats{kMax - 2, 1, 1, 1, 1};
  EXPECT_EQ(complete_recorder_receipt(too_many_files, ReceiptStatus::Complete).error().message,
            "run file-count total overflowed");
}

TEST(RecorderReceipt, ValidationRulesInOrder) {
  // Each case names one change to the fixture and the message expected from it.
  struct Case {
    const char* name;
    void (*change)(RecorderReceipt&);
    const char* message;
  };
  const Case cases[] = {
      {"schema",
       [](RecorderReceipt& r) {
         // Only the version differs from the supported one, and that alone fails the schema rule.
         r.schema.version = {1, 0, 0};
       },
       "unsupported recorder-receipt schema lumivar.recorder_receipt 1.0.0"},
      {"unpublished evidence", [](RecorderReceipt& r) { r.evidence_receipt_published = false; },
       "finalized recorder receipt must publish an evidence receipt"},
      {"complete with failure",
       [](RecorderReceipt& r) {
         r.failure = RecorderFailure{std::nullopt, "x"};
       },
       "complete recorder receipt cannot contain a recorder failure"},
      {"failed without failure", [](RecorderReceipt& r) { r.status = RecorderReceiptStatus::Failed; },
       "failed recorder receipt must contain a recorder failure"},
      {"order", [](RecorderReceipt& r) { std::swap(r.channels[0], r.channels[1]); },
       "recorder channel statistics must be unique and canonically ordered"},
      {"repeat", [](RecorderReceipt& r) { r.channels[1].channel = r.channels[0].channel; },
       "recorder channel statistics must be unique and canonically ordered"},
      {"zero total", [](RecorderReceipt& r) { r.channels[1].stats.block_count = 0; },
       "recorded channel statistics must contain non-zero totals"},
      {"overflow", [](RecorderReceipt& r) { r.channels[1].stats.logical_bytes = kMax; },
       "recorder logical-byte total overflowed"},
      {"totals", [](RecorderReceipt& r) { r.record_count += 1; },
       "recorder channel totals do not match receipt totals"},
      {"encoded", [](RecorderReceipt& r) { *r.encoded_bytes += 1; },
       "recorder channel encoded-byte totals do not match receipt"},
      {"file count", [](RecorderReceipt& r) { r.file_count = 4; },
       "complete recorder receipt has inconsistent file totals"},
      {"no encoded bytes", [](RecorderReceipt& r) { r.encoded_bytes.reset(); },
       "complete recorder receipt has inconsistent file totals"},
  };
  // Each case starts from a fresh fixture, so changes never build up between cases.
  for (const Case& c : cases) {
    RecorderReceipt receipt = two_channel_receipt();
    c.change(receipt);
    Result<void> checked = validate_recorder_receipt(receipt);
    ASSERT_FALSE(checked) << c.name;
    EXPECT_EQ(checked.error().message, c.message) << c.name;
    // A receipt that fails validation is not publishable, even with all its flags set.
    EXPECT_FALSE(is_publishable(receipt)) << c.name;
  }
  // Receipts of other states pass the file-count rule but are not publishable.
  RecorderReceipt incomplete = two_channel_receipt();
  // A file_count of 0 would fail a complete receipt, but an incomplete one is not held to that
  // rule.
  incomplete.status = RecorderReceiptStatus::Incomplete;
  incomplete.file_count = 0;
  EXPECT_TRUE(validate_recorder_receipt(incomplete));
  EXPECT_FALSE(is_publishable(incomplete));
  RecorderReceipt unfinalized = two_channel_receipt();
  // Validation allows an unfinalized receipt; only is_publishable requires finalized.
  unfinalized.finalized = false;
  EXPECT_TRUE(validate_recorder_receipt(unfinalized));
  EXPECT_FALSE(is_publishable(unfinalized));
}

TEST(RecorderReceipt, JsonFormsReadBack) {
  RecorderReceipt receipt = two_channel_receipt();
  // Failed status with a failure bound to a channel makes the optional members carry values in the
  // written text.
  receipt.status = RecorderReceiptStatus::Failed;
  receipt.failure = RecorderFailure{RecorderChannel::Frames, "disk full"};
  for (MemberOrder order : {MemberOrder::KeyOrder, MemberOrder::DocumentOrder}) {
    JsonWriter writer(JsonStyle::pretty);
    write_recorder_receipt(writer, receipt, order);
    // The reader accepts members in either order, so both writings must read back equal to the
    // original.
    auto read = read_required_document<RecorderReceipt>(writer.view(), read_recorder_receipt);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(*read, receipt);
  }
  JsonWriter compact(JsonStyle::compact);
  write_recorder_receipt(compact, two_channel_receipt(), MemberOrder::KeyOrder);
  // KeyOrder sorts keys, so block_count leads at both the receipt and the stats level, while the
  // channels array keeps normalized_events first.
  EXPECT_TRUE(compact.view().starts_with(R"({"block_count":4,"channels":[{"channel":"normalized_events","stats":)"
                                         R"({"block_count":3,"encoded_bytes":40000,"logical_bytes":90000,)"))
      << compact.view();
}

}  // namespace
}  // namespace lumivar::recorder
