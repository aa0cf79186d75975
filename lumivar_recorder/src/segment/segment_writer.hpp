#pragma once
// One open segment file of a channel. Layout, all framing integers
// little-endian:
//
//   "LMS1", u32 header length, start header (CBOR map of 7)
//   blocks: "BLK1", u64 logical size, u64 payload length L, L bytes of
//           record frames (u32 length N, N bytes of CBOR record) back to back
//   "LMF1", u32 summary length, end summary (CBOR map of 4)
//
// Records gather in an in-memory block that is written out, through an
// 8192-byte write buffer, when the next record would take it past the block
// limit and when the segment is finished. The finished file is handed to a
// BackgroundSync, which synchronises it to storage once and closes it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lumivar_core/encoding/cbor_writer.hpp"
#include "lumivar_core/error/error.hpp"
#include "lumivar_core/value/byte_string.hpp"
#include "lumivar_core/value/schema.hpp"
#include "lumivar_recorder/file_system/background_sync.hpp"
#include "lumivar_recorder/file_system/buffered_file.hpp"
#include "lumivar_recorder/file_system/file_system.hpp"
#include "lumivar_recorder/segment/recorded_record.hpp"
#include "lumivar_recorder/segment/recorder_channel.hpp"
#include "lumivar_recorder/segment/recorder_limits.hpp"

namespace lumivar::recorder {

inline constexpr std::string_view kReferenceSegmentSchemaId = "lumivar.reference_segment";
inline constexpr SchemaVersion kReferenceSegmentSchemaVersion{1, 0, 0};
inline constexpr std::size_t kSegmentWriteBufferBytes = 8192;
// "BLK1", the block's logical size and its payload length.
inline constexpr std::size_t kBlockHeaderBytes = 20;

// "segment-" and the index zero-padded to six digits, then ".lmvseg".
[[nodiscard]] std::string segment_file_name(std::uint64_t index);

// The summary of a finished segment, members in document order.
struct SegmentDescriptor {
  SchemaRef schema;
  RecorderChannel channel = RecorderChannel::NormalizedEvents;
  std::uint64_t segment_index = 0;
  std::uint64_t record_count = 0;
  std::optional<std::uint64_t> first_sequence;
  std::optional<std::uint64_t> last_sequence;
  std::uint64_t logical_bytes = 0;

  friend bool operator==(const SegmentDescriptor&, const SegmentDescriptor&) = default;
};

// The limits, the schema, the counts against the limits and the sequence
// bounds, in this order.
[[nodiscard]] Result<void> check_segment_descriptor(const SegmentDescriptor& descriptor, const RecorderLimits& limits);

// What a finished segment adds to its channel's statistics.
struct SegmentTotals {
  std::uint64_t record_count = 0;
  std::uint64_t block_count = 0;
  std::uint64_t logical_bytes = 0;
  std::uint64_t encoded_bytes = 0;
};

class SegmentWriter {
 public:
  // Validates the limits, creates the file exclusively and writes the start
  // marker and header. `block_buffer` is memory to gather blocks in, such as
  // the buffer of the channel's previous segment.
  [[nodiscard]] static Result<SegmentWriter> open(FileSystem& file_system, const std::string& path,
                                                  RecorderChannel channel, std::uint64_t index,
                                                  const RecorderLimits& limits, CborWriter block_buffer = {});

  // Whether a record of this logical size no longer fits: the record count
  // is at its limit or the logical bytes would pass theirs.
  [[nodiscard]] bool is_full(std::uint64_t logical_size) const;

  // Frames the record into the current block, writing the block out first
  // when the record would take it past the block limit.
  [[nodiscard]] Result<void> append(const RecordedRecord& record, std::uint64_t logical_size);

  // Writes the last block and the end summary and hands the file to `sync`.
  // Nothing may be called afterwards.
  [[nodiscard]] Result<SegmentTotals> finish(BackgroundSync& sync);

  // The (empty) block buffer of a finished segment, for the next one.
  [[nodiscard]] CborWriter take_block_buffer() && { return std::move(block_); }

  [[nodiscard]] RecorderChannel channel() const { return channel_; }
  [[nodiscard]] std::uint64_t index() const { return index_; }

 private:
  SegmentWriter(BufferedFile file, RecorderChannel channel, std::uint64_t index, const RecorderLimits& limits,
                CborWriter block_buffer);

  [[nodiscard]] Result<void> flush_block();
  [[nodiscard]] Result<void> write(ByteView bytes);

  BufferedFile file_;
  RecorderChannel channel_;
  std::uint64_t index_;
  RecorderLimits limits_;
  CborWriter block_;  // record frames of the current block, each record encoded in place
  std::uint64_t block_records_ = 0;
  std::uint64_t block_logical_bytes_ = 0;
  std::uint64_t record_count_ = 0;
  std::uint64_t logical_bytes_ = 0;
  std::uint64_t block_count_ = 0;
  std::uint64_t encoded_bytes_ = 0;
  std::optional<std::uint64_t> first_sequence_;
  std::optional<std::uint64_t> last_sequence_;
};

}  // namespace lumivar::recorder
