/*
 * Drives SegmentRecorder against a temporary run directory on the POSIX file system, then parses
 * the written segment files back with the testing helpers and checks them against the recorder's
 * statistics. The cases cover rollover by record count and by logical bytes, blocks split at the
 * block limit, a record exactly at the block limit and one byte over it, a segment whose records
 * carry no sequence numbers, and refusals of unrequested channels and invalid records.
 */
#include "lumivar_recorder/segment/segment_recorder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "lumivar_core/encoding/hex_testing.hpp"
#include "lumivar_recorder/publication/recorded_run_testing.hpp"
#include "lumivar_recorder/segment/segment_file_testing.hpp"

namespace lumivar::recorder {
namespace {

using lumivar::testing::from_hex;
using testing::kRunLimits;

// Marks every channel as requested.
ChannelFlags all_channels() {
  ChannelFlags flags{};
  flags.fill(true);
  return flags;
}

// Directory entry names, sorted through a set, so comparisons do not depend on iteration order.
std::vector<std::string> sorted_names(const std::string& directory) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) names.insert(entry.path().filename());
  return {names.begin(), names.end()};
}

// Records a test failure when the file does not parse and returns an empty SegmentFile so the test
// can go on.
testing::SegmentFile parsed(const std::string& path) {
  std::optional<testing::SegmentFile> file = testing::parse_segment_file(testing::read_file_bytes(path));
  EXPECT_TRUE(file) << path;
  return file.value_or(testing::SegmentFile{});
}

// Writes one small event with the given sequence. Events land in the normalized channel's
// directory.
Result<void> write_event(SegmentRecorder& recorder, std::uint64_t sequence) {
  Result<OwnedEmission> emission = OwnedEmission::event(testing::small_event(sequence));
  if (!emission) return std::unexpected(emission.error());
  return recorder.write(*RecordedRecord::of_emission(*emission));
}

TEST(SegmentRecorder, SixHundredEventsFillTwoSegmentsAndPartOfAThird) {
  testing::TemporaryDirectory run;
  SegmentRecorder recorder(posix_file_system(), run.path(), kRunLimits, all_channels());
  // With kRunLimits a segment takes 256 small events, so 600 events roll over twice: 256 + 256 +
  // 88.
  for (std::uint64_t sequence = 0; sequence < 600; ++sequence) ASSERT_TRUE(write_event(recorder, sequence));
  ASSERT_TRUE(recorder.finish_open_segments());

  // Only the channel that received records gets a directory.
  EXPECT_EQ(sorted_names(run.path()), std::vector<std::string>{"normalized"});
  const std::string directory = run / "normalized";
  EXPECT_EQ(sorted_names(directory),
            (std::vector<std::string>{"segment-000000.lmvseg", "segment-000001.lmvseg", "segment-000002.lmvseg"}));
  const std::size_t expected_records[] = {256, 256, 88};
  std::uint64_t encoded = 0;
  for (std::uint64_t index = 0; index < 3; ++index) {
    const testing::SegmentFile file = parsed(directory + "/" + segment_file_name(index));
    EXPECT_EQ(file.record_count(), expected_records[index]);
    // Small events leave every segment one block.
    EXPECT_EQ(file.blocks.size(), 1u);
    EXPECT_TRUE(testing::has_member(file.header, "segment_index", ByteString{static_cast<std::uint8_t>(index)}));
    // The expected first and last sequence of each segment as encoded in its summary, for the
    // spans 0 to 255, 256 to 511 and 512 to 599.
    const char* const bounds[][2] = {{"00", "18ff"}, {"190100", "1901ff"}, {"190200", "190257"}};
    EXPECT_TRUE(testing::has_member(file.summary, "first_sequence", from_hex(bounds[index][0])));
    EXPECT_TRUE(testing::has_member(file.summary, "last_sequence", from_hex(bounds[index][1])));
    // Statistics must equal the sum of the files' sizes less framing, so encoded_bytes excludes
    // markers, lengths and headers.
    encoded += file.size_less_framing();
  }
  const std::optional<ChannelRecorderStats>& stats = recorder.stats()[index_of(RecorderChannel::NormalizedEvents)];
  ASSERT_TRUE(stats);
  EXPECT_EQ(stats->segment_count, 3u);
  EXPECT_EQ(stats->record_count, 600u);
  EXPECT_EQ(stats->block_count, 3u);
  EXPECT_EQ(stats->encoded_bytes, encoded);
  // Every other channel must still have no statistics, since none of them finished a segment.
  for (RecorderChannel channel : kRecorderChannels) {
    if (channel != RecorderChannel::NormalizedEvents) {
      EXPECT_FALSE(recorder.stats()[index_of(channel)]);
    }
  }
}

TEST(SegmentRecorder, EncodedBytesAreTheFileLessItsFraming) {
  testing::TemporaryDirectory run;
  // Blocks of at most three events, so the segment holds several.
  Result<OwnedEmission> one = OwnedEmission::event(testing::small_event(10));
  ASSERT_TRUE(one);
  const std::uint64_t event_size = RecordedRecord::of_emission(*one)->logical_size().value();
  // Both block figures are 3 events, so ten events make blocks of 3, 3, 3 and 1.
  const RecorderLimits limits{3 * event_size, 256, 100 * event_size, 3 * event_size};
  SegmentRecorder recorder(posix_file_system(), run.path(), limits, all_channels());
  for (std::uint64_t sequence = 10; sequence < 20; ++sequence) ASSERT_TRUE(write_event(recorder, sequence));
  ASSERT_TRUE(recorder.finish_open_segments());

  const testing::SegmentFile file = parsed(run / "normalized/segment-000000.lmvseg");
  ASSERT_EQ(file.blocks.size(), 4u);
  EXPECT_EQ(file.blocks[0].records.size(), 3u);
  EXPECT_EQ(file.blocks[3].records.size(), 1u);
  EXPECT_EQ(file.blocks[0].logical_bytes, 3 * event_size);
  const ChannelRecorderStats stats = *recorder.stats()[index_of(RecorderChannel::NormalizedEvents)];
  EXPECT_EQ(stats.block_count, 4u);
  // Logical bytes add up across blocks: ten events give 10 * event_size.
  EXPECT_EQ(stats.logical_bytes, 10 * event_size);
  EXPECT_EQ(stats.encoded_bytes, file.size_less_framing());
  // The end summary repeats the figure and the sequence bounds.
  ByteString encoded{0x19};
  encoded.push_back(static_cast<std::uint8_t>(stats.encoded_bytes >> 8));
  encoded.push_back(static_cast<std::uint8_t>(stats.encoded_bytes));
  ASSERT_GE(stats.encoded_bytes, 256u);
  EXPECT_TRUE(testing::has_member(file.summary, "encoded_bytes", encoded));
  // The events were written with sequences 10 through 19, and these are the expected encodings of
  // that first and last bound.
  EXPECT_TRUE(testing::has_member(file.summary, "first_sequence", from_hex("0a")));
  EXPECT_TRUE(testing::has_member(file.summary, "last_sequence", from_hex("13")));
}

TEST(SegmentRecorder, RecordOfExactlyTheBlockLimitSitsAloneAndOneByteMoreIsRefused) {
  const CapabilityOutput output = testing::capability_output();
  const RecordedRecord record = RecordedRecord::of_capability_output(output);
  const std::uint64_t size = record.logical_size().value();
  {
    testing::TemporaryDirectory run;
    // With the block limit equal to the record size, each later record would take a non-empty
    // block past the limit, so every record sits alone in its own block.
    SegmentRecorder recorder(posix_file_system(), run.path(), RecorderLimits{size, 256, 10 * size, size},
                             all_channels());
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(recorder.write(record));
    ASSERT_TRUE(recorder.finish_open_segments());
    const testing::SegmentFile file = parsed(run / "capabilities/segment-000000.lmvseg");
    ASSERT_EQ(file.blocks.size(), 3u);
    for (const testing::SegmentBlock& block : file.blocks) {
      EXPECT_EQ(block.records.size(), 1u);
      EXPECT_EQ(block.logical_bytes, size);
    }
  }
  testing::TemporaryDirectory run;
  // One byte under the record size: write refuses the record before opening a segment.
  SegmentRecorder recorder(posix_file_system(), run.path(), RecorderLimits{size - 1, 256, 10 * size, size - 1},
                           all_channels());
  Result<void> refused = recorder.write(record);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "record logical size " + std::to_string(size) + " exceeds block hard limit " + std::to_string(size - 1));
  // Nothing was opened for it.
  EXPECT_TRUE(sorted_names(run.path()).empty());
}

TEST(SegmentRecorder, RollsOverOnLogicalBytes) {
  const CapabilityOutput output = testing::capability_output();
  const RecordedRecord record = RecordedRecord::of_capability_output(output);
  const std::uint64_t size = record.logical_size().value();
  testing::TemporaryDirectory run;
  // Two records fit a segment by bytes, never by count.
  SegmentRecorder recorder(posix_file_system(), run.path(), RecorderLimits{size, 256, 2 * size + 1, size},
                           all_channels());
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(recorder.write(record));
  ASSERT_TRUE(recorder.finish_open_segments());
  EXPECT_EQ(sorted_names(run / "capabilities").size(), 3u);
  EXPECT_EQ(parsed(run / "capabilities/segment-000002.lmvseg").record_count(), 1u);
  EXPECT_EQ(recorder.stats()[index_of(RecorderChannel::CapabilityOutputs)]->segment_count, 3u);
}

TEST(SegmentRecorder, InputValueOnlySegmentHasNoSequenceBounds) {
  testing::TemporaryDirectory run;
  SegmentRecorder recorder(posix_file_system(), run.path(), kRunLimits, all_channels());
  Result<OwnedEmission> emission = OwnedEmission::input_value_evidence(testing::input_application(4));
  ASSERT_TRUE(emission);
  // An input-value record carries no sequence, so the summary's bounds stay absent, which
  // write_optional_u64 writes as null.
  ASSERT_TRUE(recorder.write(*RecordedRecord::of_emission(*emission)));
  ASSERT_TRUE(recorder.finish_open_segments());
  const testing::SegmentFile file = parsed(run / "input-values/segment-000000.lmvseg");
  EXPECT_EQ(file.record_count(), 1u);
  EXPECT_TRUE(testing::has_member(file.summary, "first_sequence", from_hex("f6")));
  EXPECT_TRUE(testing::has_member(file.summary, "last_sequence", from_hex("f6")));
}

TEST(SegmentRecorder, RefusesRecordsOfUnrequestedChannelsAndInvalidRecords) {
  testing::TemporaryDirectory run;
  ChannelFlags flags{};
  flags[index_of(RecorderChannel::Frames)] = true;
  SegmentRecorder recorder(posix_file_system(), run.path(), kRunLimits, flags);
  // Only Frames is requested, so an event bound for the normalized channel is refused.
  EXPECT_EQ(write_event(recorder, 0).error().message, "recorded channel was not requested");

  FrameArtifact empty = testing::frame_hash(1);
  // Clearing the evidence makes the record fail validation even though its channel is requested.
  empty.evidence.bytes.clear();
  Result<OwnedEmission> frame = OwnedEmission::frame(empty);
  ASSERT_TRUE(frame);
  EXPECT_EQ(recorder.write(*RecordedRecord::of_emission(*frame)).error().message,
            "frame artifact evidence cannot be empty");

  SnapshotEnvelope tampered = testing::snapshot(2);
  // Declaring one byte more than the snapshot holds makes validation fail.
  tampered.byte_len += 1;
  flags[index_of(RecorderChannel::Snapshots)] = true;
  // This recorder shares the run directory with the first one. The final check shows that none of
  // the refusals created anything in it.
  SegmentRecorder with_snapshots(posix_file_system(), run.path(), kRunLimits, flags);
  Result<OwnedEmission> snapshot = OwnedEmission::snapshot(tampered);
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(with_snapshots.write(*RecordedRecord::of_emission(*snapshot)).error().message,
            "snapshot declares 101 bytes but contains 100");
  EXPECT_TRUE(sorted_names(run.path()).empty());
}

}  // namespace
}  // namespace lumivar::recorder
