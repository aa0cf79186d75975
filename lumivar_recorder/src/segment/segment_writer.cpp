/*
 * Writes a single segment file. open writes the framed start header; append encodes each record
 * into an in-memory block behind a length prefix that is patched once its size is known. A block
 * is written out with its header when the next record would pass the block limit and at finish.
 * finish then checks the descriptor, writes the framed end summary and releases the file to a
 * BackgroundSync. Per-block counters reset at each flush, while segment counters and sequence
 * bounds accumulate until finish. After finish only take_block_buffer is meant to follow, so the
 * buffer can serve the channel's next segment.
 */
#include "lumivar_recorder/segment/segment_writer.hpp"

#include <format>
#include <limits>
#include <utility>

#include "lumivar_core/configuration/contract_forms.hpp"

#include "lumivar_recorder/segment/record_cbor.hpp"
#include "lumivar_recorder/segment/segment_errors.hpp"

namespace lumivar::recorder {
namespace {

// Largest length a u32 frame prefix can hold; it bounds the start header, the end summary and each
// record frame.
constexpr std::uint64_t kMaxFrameLength = std::numeric_limits<std::uint32_t>::max();
// 256 KiB reserved up front for the block buffer.
constexpr std::size_t kInitialBlockCapacity = 256 * 1024;

// Least significant byte first: 0x0102 in 4 bytes becomes 02 01 00 00.
void append_le(ByteString& out, std::uint64_t value, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// The characters of the marker, without any terminator.
ByteString marker(std::string_view four_letters) { return ByteString(four_letters.begin(), four_letters.end()); }

// A marker, the u32 length of the CBOR item and the item.
Result<ByteString> framed(std::string_view four_letters, ByteView item) {
  if (item.size() > kMaxFrameLength) return fail("CBOR frame exceeds u32 framing limit");
  ByteString bytes = marker(four_letters);
  // 8 bytes for the four-letter marker and the four-byte length.
  bytes.reserve(8 + item.size());
  append_le(bytes, item.size(), 4);
  bytes.insert(bytes.end(), item.begin(), item.end());
  return bytes;
}

SchemaRef segment_schema() { return SchemaRef{std::string(kReferenceSegmentSchemaId), kReferenceSegmentSchemaVersion}; }

void write_segment_schema(CborWriter& writer) {
  // Two entries, id and version. The count given to begin_map must match the entries that follow.
  writer.begin_map(2);
  writer.write_text("id");
  writer.write_text(kReferenceSegmentSchemaId);
  writer.write_text("version");
  write_cbor(writer, kReferenceSegmentSchemaVersion);
}

ByteString start_header(RecorderChannel channel, std::uint64_t index, const RecorderLimits& limits) {
  CborWriter writer;
  // Seven entries follow, one per key written below.
  writer.begin_map(7);
  writer.write_text("format_version");
  writer.write_unsigned(1);
  writer.write_text("schema");
  write_segment_schema(writer);
  writer.write_text("channel");
  writer.write_text(spelling(channel));
  writer.write_text("segment_index");
  writer.write_unsigned(index);
  writer.write_text("record_encoding");
  writer.write_text("cbor");
  writer.write_text("block_compression");
  writer.write_text("none");
  writer.write_text("limits");
  write_recorder_limits(writer, limits);
  return writer.take();
}

// An absent value is written as null, so the key is present whether or not a bound exists.
void write_optional_u64(CborWriter& writer, const std::optional<std::uint64_t>& value) {
  if (value) writer.write_unsigned(*value);
  else writer.write_null();
}

ByteString end_summary(const SegmentDescriptor& descriptor, std::uint64_t block_count, std::uint64_t encoded_bytes) {
  CborWriter writer;
  // Four entries: the descriptor map and the three keys after it. The inner map has seven entries,
  // from schema to logical_bytes.
  writer.begin_map(4);
  writer.write_text("header");
  writer.begin_map(7);
  writer.write_text("schema");
  write_cbor(writer, descriptor.schema);
  writer.write_text("channel");
  writer.write_text(spelling(descriptor.channel));
  writer.write_text("segment_index");
  writer.write_unsigned(descriptor.segment_index);
  writer.write_text("record_count");
  writer.write_unsigned(descriptor.record_count);
  writer.write_text("first_sequence");
  write_optional_u64(writer, descriptor.first_sequence);
  writer.write_text("last_sequence");
  write_optional_u64(writer, descriptor.last_sequence);
  writer.write_text("logical_bytes");
  writer.write_unsigned(descriptor.logical_bytes);
  writer.write_text("block_count");
  writer.write_unsigned(block_count);
  writer.write_text("encoded_bytes");
  writer.write_unsigned(encoded_bytes);
  writer.write_text("completed");
  // Only finish builds a summary, so a file with an end summary always reads as completed.
  writer.write_bool(true);
  return writer.take();
}

}  // namespace

// {:06} is a minimum width: 2 gives segment-000002.lmvseg, and indexes beyond six digits simply
// grow longer.
std::string segment_file_name(std::uint64_t index) { return std::format("segment-{:06}.lmvseg", index); }

// Empty segments must not carry bounds, but a segment with records may lack them when none of its
// records had a sequence.
Result<void> check_segment_descriptor(const SegmentDescriptor& descriptor, const RecorderLimits& limits) {
  if (auto valid = validate_recorder_limits(limits); !valid) return valid;
  if (descriptor.schema.id != kReferenceSegmentSchemaId ||
      descriptor.schema.version != kReferenceSegmentSchemaVersion) {
    return unsupported_schema_failure("reference-segment", schema_id_and_version(descriptor.schema));
  }
  if (descriptor.record_count > limits.max_segment_records) {
    return fail(std::format("segment contains {} records, exceeding hard limit {}", descriptor.record_count,
                            limits.max_segment_records));
  }
  if (descriptor.logical_bytes > limits.max_segment_logical_bytes) {
    return fail(std::format("segment contains {} logical bytes, exceeding hard limit {}", descriptor.logical_bytes,
                            limits.max_segment_logical_bytes));
  }
  if (descriptor.first_sequence.has_value() != descriptor.last_sequence.has_value()) {
    return fail("segment sequence bounds must be both present or both absent");
  }
  if (descriptor.first_sequence && *descriptor.first_sequence > *descriptor.last_sequence) {
    return fail("segment sequence bounds are reversed");
  }
  if (descriptor.record_count == 0 && descriptor.first_sequence) {
    return fail("empty segment cannot have sequence bounds");
  }
  return {};
}

SegmentWriter::SegmentWriter(BufferedFile file, RecorderChannel channel, std::uint64_t index,
                             const RecorderLimits& limits, CborWriter block_buffer)
    : file_(std::move(file)), channel_(channel), index_(index), limits_(limits), block_(std::move(block_buffer)) {
  // Blocks of small records are written out whole when their segment ends
  // (256 records of a few hundred bytes); room for such a block up front
  // spares the doublings on the way. A recycled buffer has it already.
  block_.clear();
  // The buffer is cleared first, so a recycled buffer starts empty.
  block_.reserve(kInitialBlockCapacity);
}

Result<SegmentWriter> SegmentWriter::open(FileSystem& file_system, const std::string& path, RecorderChannel channel,
                                          std::uint64_t index, const RecorderLimits& limits, CborWriter block_buffer) {
  // Limits are checked and the header is encoded before the file is created, so either failure
  // leaves no file behind.
  if (auto valid = validate_recorder_limits(limits); !valid) return std::unexpected(valid.error());
  Result<ByteString> start = framed("LMS1", start_header(channel, index, limits));
  if (!start) return std::unexpected(start.error());
  auto file = file_system.create_exclusive(path);
  if (!file) return io_failed(file.error());
  SegmentWriter writer(BufferedFile(std::move(*file), kSegmentWriteBufferBytes), channel, index, limits,
                       std::move(block_buffer));
  // The start header passes through the write buffer and may reach the file only on a later write.
  if (auto written = writer.write(*start); !written) return std::unexpected(written.error());
  return writer;
}

bool SegmentWriter::is_full(std::uint64_t logical_size) const {
  if (record_count_ >= limits_.max_segment_records) return true;
  // An overflowing sum cannot fit either.
  if (logical_size > std::numeric_limits<std::uint64_t>::max() - logical_bytes_) return true;
  return logical_bytes_ + logical_size > limits_.max_segment_logical_bytes;
}

Result<void> SegmentWriter::append(const RecordedRecord& record, std::uint64_t logical_size) {
  // append does not rely on callers having called is_full and refuses a record past the segment
  // limits itself.
  if (is_full(logical_size)) return fail("segment hard limit reached");
  if (logical_size > std::numeric_limits<std::uint64_t>::max() - logical_bytes_) {
    return fail("segment logical-byte count overflowed");
  }
  if (logical_bytes_ + logical_size > limits_.max_segment_logical_bytes) {
    return fail("segment logical-byte limit reached");
  }
  // An empty block never flushes, so a record at or under the block limit always has room. With a
  // limit of 3 events, the fourth event gives 4 > 3, the first three go out as one block and the
  // fourth starts the next.
  if (block_records_ != 0) {
    if (logical_size > std::numeric_limits<std::uint64_t>::max() - block_logical_bytes_) {
      return fail("block logical-byte count overflowed");
    }
    if (block_logical_bytes_ + logical_size > limits_.max_block_logical_bytes) {
      if (auto flushed = flush_block(); !flushed) return flushed;
    }
  }
  // The record is encoded straight into the block behind a length that is
  // filled in once its size is known.
  const std::size_t frame = block_.size();
  constexpr std::uint8_t kLengthPlaceholder[4] = {};
  // Four zero bytes hold the record's length until the record is encoded.
  block_.write_raw(kLengthPlaceholder);
  record.write_cbor(block_);
  // The length excludes the four-byte prefix itself.
  const std::uint64_t length = block_.size() - frame - 4;
  if (length > kMaxFrameLength) {
    // Cutting back to the frame start discards the partial frame; none of the counters have
    // changed yet.
    block_.truncate(frame);
    return fail("encoded record exceeds u32 framing limit");
  }
  // Little-endian, matching append_le.
  const std::uint8_t length_bytes[4] = {static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
                                        static_cast<std::uint8_t>(length >> 16),
                                        static_cast<std::uint8_t>(length >> 24)};
  block_.overwrite(frame, length_bytes);
  block_records_ += 1;
  block_logical_bytes_ += logical_size;
  logical_bytes_ += logical_size;
  record_count_ += 1;
  // Records without a sequence leave the bounds as they were. first is set once, while last
  // follows the most recently appended record, not the largest sequence.
  if (std::optional<std::uint64_t> sequence = record.sequence()) {
    if (!first_sequence_) first_sequence_ = *sequence;
    last_sequence_ = *sequence;
  }
  return {};
}

Result<void> SegmentWriter::flush_block() {
  // An empty block writes nothing, so a segment with no records has no blocks.
  if (block_records_ == 0) return {};
  const std::uint64_t length = block_.size();
  // Overflow is checked before anything is written, so a failure leaves the file and counters
  // unchanged.
  if (length > std::numeric_limits<std::uint64_t>::max() - encoded_bytes_) return fail("encoded byte count overflowed");
  ByteString header = marker("BLK1");
  // Marker, 8-byte logical size and 8-byte payload length: 20 bytes, as kBlockHeaderBytes states.
  append_le(header, block_logical_bytes_, 8);
  append_le(header, length, 8);
  if (auto written = write(header); !written) return written;
  if (auto written = write(block_.view()); !written) return written;
  // encoded_bytes counts block payloads only, without block headers or the segment's start and end
  // frames.
  encoded_bytes_ += length;
  block_count_ += 1;
  block_.clear();
  block_records_ = 0;
  block_logical_bytes_ = 0;
  return {};
}

Result<void> SegmentWriter::write(ByteView bytes) {
  if (SystemResult<void> written = file_.write(bytes); !written) return io_failed(written.error());
  return {};
}

Result<SegmentTotals> SegmentWriter::finish(BackgroundSync& sync) {
  // The last block goes out first so block_count_ and encoded_bytes_ are final for the summary.
  if (auto flushed = flush_block(); !flushed) return std::unexpected(flushed.error());
  const SegmentDescriptor descriptor{segment_schema(), channel_,       index_,        record_count_,
                                     first_sequence_,  last_sequence_, logical_bytes_};
  // If the descriptor fails its checks, no summary is written.
  if (auto checked = check_segment_descriptor(descriptor, limits_); !checked) {
    return std::unexpected(checked.error());
  }
  Result<ByteString> end = framed("LMF1", end_summary(descriptor, block_count_, encoded_bytes_));
  if (!end) return std::unexpected(end.error());
  if (auto written = write(*end); !written) return std::unexpected(written.error());
  SystemResult<std::unique_ptr<WritableFile>> file = file_.release();
  if (!file) return io_failed(file.error());
  // From here sync owns the file; a later synchronisation failure shows only through the
  // BackgroundSync's status or wait.
  sync.submit(std::move(*file));
  return SegmentTotals{record_count_, block_count_, logical_bytes_, encoded_bytes_};
}

}  // namespace lumivar::recorder
