/*
 * Checks the segment writer against a byte-exact golden file and tests the rules that sit beside
 * it: segment file naming, recorder limit validation and segment descriptor checks. The golden
 * test opens a writer, appends one capability-output record, finishes through a background sync
 * and compares the whole file with hand-built hex sections. The table-driven tests compare each
 * error message exactly, so rewording a message or reordering a rule breaks them. The hex
 * constants and the expected file layout depend on kRunLimits and testing::capability_output()
 * staying the same.
 */
#include "lumivar_recorder/segment/segment_writer.hpp"

#include <gtest/gtest.h>

#include <string>

#include "lumivar_core/encoding/hex_testing.hpp"
#include "lumivar_recorder/publication/recorded_run_testing.hpp"
#include "lumivar_recorder/segment/segment_file_testing.hpp"

namespace lumivar::recorder {
namespace {

using lumivar::testing::from_hex;
using testing::kRunLimits;

// The start header of segment 0 of capability_outputs under the run limits.
constexpr const char* kStartHeader =
    "a7 6e 666f726d61745f76657273696f6e 01"                                                // format_version: 1
    "66 736368656d61 a2 62 6964 78 19 6c756d697661722e7265666572656e63655f7365676d656e74"  // schema: {id:
    "67 76657273696f6e a3 65 6d616a6f72 01 65 6d696e6f72 00 65 7061746368 00"              // version: 1.0.0}
    "67 6368616e6e656c 72 6361706162696c6974795f6f757470757473"                            // channel
    "6d 7365676d656e745f696e646578 00"                                                     // segment_index: 0
    "6f 7265636f72645f656e636f64696e67 64 63626f72"                                        // record_encoding: "cbor"
    "71 626c6f636b5f636f6d7072657373696f6e 64 6e6f6e65"                                    // block_compression: "none"
    "66 6c696d697473 a4"                                                                   // limits:
    "77 6d61785f626c6f636b5f6c6f676963616c5f6279746573 1a 00100000"
    "73 6d61785f7365676d656e745f7265636f726473 19 0100"
    "78 19 6d61785f7365676d656e745f6c6f676963616c5f6279746573 1a 00200000"
    "78 1e 6d61785f62756666657265645f62797465735f7065725f6368616e6e656c 1a 00100000";

// {"CapabilityOutput": {capability_id, output_schema, payload: {"count": 3, "ratio": 0.5}}}
constexpr const char* kCapabilityRecord =
    "a1 70 4361706162696c6974794f7574707574 a3"
    "6d 6361706162696c6974795f6964 6f 746573742e6361706162696c697479"
    "6d 6f75747075745f736368656d61 a2 62 6964 6f 746573742e6361706162696c697479"
    "67 76657273696f6e a3 65 6d616a6f72 01 65 6d696e6f72 00 65 7061746368 00"
    "67 7061796c6f6164 a2 65 636f756e74 03 65 726174696f f9 3800";

// header {schema, channel, segment_index 0, record_count 1, no sequence
// bounds, logical_bytes 173}, block_count 1, encoded_bytes 142, completed.
constexpr const char* kEndSummary =
    "a4 66 686561646572 a7"
    "66 736368656d61 a2 62 6964 78 19 6c756d697661722e7265666572656e63655f7365676d656e74"
    "67 76657273696f6e a3 65 6d616a6f72 01 65 6d696e6f72 00 65 7061746368 00"
    "67 6368616e6e656c 72 6361706162696c6974795f6f757470757473"
    "6d 7365676d656e745f696e646578 00 6c 7265636f72645f636f756e74 01"
    "6e 66697273745f73657175656e6365 f6 6d 6c6173745f73657175656e6365 f6"
    "6d 6c6f676963616c5f6279746573 18 ad"
    "6b 626c6f636b5f636f756e74 01 6d 656e636f6465645f6279746573 18 8e 69 636f6d706c65746564 f5";

// Joins the byte strings in the order given, so the expected file is built section by section in
// file order.
ByteString concat(std::initializer_list<ByteString> parts) {
  ByteString bytes;
  for (const ByteString& part : parts) bytes.insert(bytes.end(), part.begin(), part.end());
  return bytes;
}

TEST(SegmentWriter, GoldenFileWithOneBlock) {
  testing::TemporaryDirectory directory;
  // Same name that segment_file_name(0) is tested to give below.
  const std::string path = directory / "segment-000000.lmvseg";
  // Channel and segment index 0 must match the channel and segment_index encoded in kStartHeader
  // and kEndSummary.
  auto writer = SegmentWriter::open(posix_file_system(), path, RecorderChannel::CapabilityOutputs, 0, kRunLimits);
  ASSERT_TRUE(writer) << writer.error().message;
  const CapabilityOutput output = testing::capability_output();
  const RecordedRecord record = RecordedRecord::of_capability_output(output);
  auto size = record.logical_size();
  ASSERT_TRUE(size);
  // This 173 appears again in the BLK1 header and as logical_bytes in the end summary, so it has
  // to agree with the value passed to append.
  EXPECT_EQ(*size, 173u);
  ASSERT_TRUE(writer->append(record, *size));
  BackgroundSync sync(1);
  // finish takes the sync object, and the file is read only after sync.wait() succeeds, so the
  // comparison sees the fully written bytes.
  auto totals = writer->finish(sync);
  ASSERT_TRUE(totals) << totals.error().message;
  ASSERT_TRUE(sync.wait());
  EXPECT_EQ(totals->encoded_bytes, 142u);

  const ByteString file = testing::read_file_bytes(path);
  // Section lengths follow each magic as little-endian integers; for example "2c010000" is 300.
  const ByteString expected = concat({
      from_hex("4c4d5331 2c010000"),  // "LMS1", 300
      from_hex(kStartHeader),
      from_hex("424c4b31 ad00000000000000 8e00000000000000"),  // "BLK1", 173, 142
      from_hex("8a000000"),                                    // 138
      from_hex(kCapabilityRecord),
      from_hex("4c4d4631 dc000000"),  // "LMF1", 220
      from_hex(kEndSummary),
  });
  // Offset 8 skips the 4-byte magic and the 4-byte header length, so the 17 bytes checked begin
  // the start header.
  EXPECT_BYTES_EQ(expected, file);
  // The header opens with a map of seven, the format_version key and 1; the
  // schema ID is a 25-byte text.
  EXPECT_BYTES_EQ(from_hex("a7 6e 666f726d61745f76657273696f6e 01"), ByteView(file).subspan(8, 17));
}

TEST(SegmentWriter, FileNamesPadTheIndexToSixDigits) {
  EXPECT_EQ(segment_file_name(0), "segment-000000.lmvseg");
  EXPECT_EQ(segment_file_name(7), "segment-000007.lmvseg");
  EXPECT_EQ(segment_file_name(999999), "segment-999999.lmvseg");
  // A seven-digit index is printed in full, so the padding sets a minimum width and never
  // truncates.
  EXPECT_EQ(segment_file_name(1000000), "segment-1000000.lmvseg");
  // The largest uint64 value is printed with all its digits.
  EXPECT_EQ(segment_file_name(18446744073709551615u), "segment-18446744073709551615.lmvseg");
}

// Fields run block bytes, segment records, segment bytes, channel buffer. The all-zero case
// reports only the block rule, showing which rule is checked first. The last three cases each
// break one ordering rule by one unit: block 10 over segment 9, block 10 over channel 9, channel
// 2097153 over segment 2097152.
TEST(RecorderLimits, FirstFailingRuleNamesTheProblem) {
  struct Case {
    RecorderLimits limits;
    const char* message;  // empty: accepted
  };
  const Case cases[] = {
      {kRunLimits, ""},
      {{1, 1, 1, 1}, ""},
      {{0, 0, 0, 0}, "recorder block byte limit must be non-zero"},
      {{1, 0, 0, 0}, "recorder segment record limit must be non-zero"},
      {{1, 1, 0, 0}, "recorder segment byte limit must be non-zero"},
      {{1, 1, 1, 0}, "recorder channel buffer limit must be non-zero"},
      {{10, 1, 9, 10}, "recorder block limit cannot exceed the segment byte limit"},
      {{10, 1, 20, 9}, "recorder block limit cannot exceed the channel buffer limit"},
      {{1048576, 256, 2097152, 2097153}, "recorder channel buffer limit cannot exceed the segment byte limit"},
  };
  for (const Case& c : cases) {
    Result<void> checked = validate_recorder_limits(c.limits);
    // An empty message marks a case that should pass.
    if (std::string(c.message).empty()) {
      // gtest evaluates the streamed message only when the expectation fails, so error() is read
      // only from a failed result.
      EXPECT_TRUE(checked) << checked.error().message;
    } else {
      // ASSERT stops the test, so error() is never read from a successful result.
      ASSERT_FALSE(checked) << c.message;
      EXPECT_EQ(checked.error().message, c.message);
    }
  }
}

TEST(SegmentDescriptor, ChecksCountsAndSequenceBounds) {
  const SchemaRef schema{std::string(kReferenceSegmentSchemaId), kReferenceSegmentSchemaVersion};
  // Records are capped at 4 and logical bytes at 20, which sets the edges tested below.
  const RecorderLimits limits{10, 4, 20, 10};
  // Logical bytes default to 5, inside the limit, so most cases test only the counts and bounds.
  auto descriptor = [&](std::uint64_t records, std::optional<std::uint64_t> first, std::optional<std::uint64_t> last,
                        std::uint64_t logical = 5) {
    return SegmentDescriptor{schema, RecorderChannel::Frames, 3, records, first, last, logical};
  };
  struct Case {
    SegmentDescriptor descriptor;
    const char* message;
  };
  // Only the patch version changes, and that alone is enough to reject the schema.
  SegmentDescriptor other_schema = descriptor(1, 0, 0);
  other_schema.schema.version = {1, 0, 1};
  // Four records sits exactly at the cap and is accepted. Equal first and last sequence is
  // accepted. An empty segment with no bounds and zero bytes is valid.
  const Case cases[] = {
      {descriptor(1, 4, 4), ""},
      {descriptor(4, std::nullopt, std::nullopt), ""},
      {descriptor(0, std::nullopt, std::nullopt, 0), ""},
      {other_schema, "unsupported reference-segment schema lumivar.reference_segment 1.0.1"},
      {descriptor(5, 1, 2), "segment contains 5 records, exceeding hard limit 4"},
      {descriptor(1, 1, 2, 21), "segment contains 21 logical bytes, exceeding hard limit 20"},
      {descriptor(2, 1, std::nullopt), "segment sequence bounds must be both present or both absent"},
      {descriptor(2, 3, 2), "segment sequence bounds are reversed"},
      {descriptor(0, 1, 1, 0), "empty segment cannot have sequence bounds"},
  };
  for (const Case& c : cases) {
    Result<void> checked = check_segment_descriptor(c.descriptor, limits);
    if (std::string(c.message).empty()) {
      EXPECT_TRUE(checked) << checked.error().message;
    } else {
      ASSERT_FALSE(checked) << c.message;
      EXPECT_EQ(checked.error().message, c.message);
    }
  }
  // The limits are validated before the descriptor, so invalid limits give the limit error even
  // for a descriptor that would otherwise pass.
  EXPECT_EQ(check_segment_descriptor(descriptor(1, 1, 1), RecorderLimits{0, 1, 1, 1}).error().message,
            "recorder block byte limit must be non-zero");
}

}  // namespace
}  // namespace lumivar::recorder
