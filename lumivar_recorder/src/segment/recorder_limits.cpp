/*
 * Checks, writes and reads the four recorder limits. Reading does not check them, so a caller that
 * reads limits has to run validate_recorder_limits itself before using them.
 */
#include "lumivar_recorder/segment/recorder_limits.hpp"

#include <utility>

namespace lumivar::recorder {

// The zero checks run before the ordering checks, and the first failure is returned. Together the
// rules require block ≤ channel buffer ≤ segment bytes; the record limit only has to be non-zero.
// Example: block 4096, buffer 8192 and segment 65536 pass, while buffer 100000 with segment 65536
// fails the last rule.
Result<void> validate_recorder_limits(const RecorderLimits& limits) {
  if (limits.max_block_logical_bytes == 0) return fail("recorder block byte limit must be non-zero");
  if (limits.max_segment_records == 0) return fail("recorder segment record limit must be non-zero");
  if (limits.max_segment_logical_bytes == 0) return fail("recorder segment byte limit must be non-zero");
  if (limits.max_buffered_bytes_per_channel == 0) return fail("recorder channel buffer limit must be non-zero");
  // This rule is implied by the two after it, but checking it first gives a block larger than a
  // segment its own message.
  if (limits.max_segment_logical_bytes < limits.max_block_logical_bytes) {
    return fail("recorder block limit cannot exceed the segment byte limit");
  }
  if (limits.max_buffered_bytes_per_channel < limits.max_block_logical_bytes) {
    return fail("recorder block limit cannot exceed the channel buffer limit");
  }
  if (limits.max_buffered_bytes_per_channel > limits.max_segment_logical_bytes) {
    return fail("recorder channel buffer limit cannot exceed the segment byte limit");
  }
  return {};
}

void write_recorder_limits(JsonWriter& writer, const RecorderLimits& limits) {
  writer.begin_object();
  writer.key("max_block_logical_bytes");
  writer.write_u64(limits.max_block_logical_bytes);
  writer.key("max_segment_records");
  writer.write_u64(limits.max_segment_records);
  writer.key("max_segment_logical_bytes");
  writer.write_u64(limits.max_segment_logical_bytes);
  writer.key("max_buffered_bytes_per_channel");
  writer.write_u64(limits.max_buffered_bytes_per_channel);
  writer.end_object();
}

void write_recorder_limits(CborWriter& writer, const RecorderLimits& limits) {
  // The map has a definite length, so the count must match the four entries written below and no
  // end call follows.
  writer.begin_map(4);
  writer.write_text("max_block_logical_bytes");
  writer.write_unsigned(limits.max_block_logical_bytes);
  writer.write_text("max_segment_records");
  writer.write_unsigned(limits.max_segment_records);
  writer.write_text("max_segment_logical_bytes");
  writer.write_unsigned(limits.max_segment_logical_bytes);
  writer.write_text("max_buffered_bytes_per_channel");
  writer.write_unsigned(limits.max_buffered_bytes_per_channel);
}

Result<RecorderLimits> read_recorder_limits(JsonReader& reader) {
  static constexpr FieldSpec kFields[] = {{"max_block_logical_bytes"},
                                          {"max_segment_records"},
                                          {"max_segment_logical_bytes"},
                                          {"max_buffered_bytes_per_channel"}};
  RecorderLimits limits;
  // Indexed by the field number that read_object passes, so this array must list the members in
  // the same order as kFields.
  std::uint64_t* const members[] = {&limits.max_block_logical_bytes, &limits.max_segment_records,
                                    &limits.max_segment_logical_bytes, &limits.max_buffered_bytes_per_channel};
  auto read = reader.read_object("struct RecorderLimits", kFields,
                                 [&](std::size_t field) { return reader.read_u64_into(*members[field]); });
  // On failure the partly filled limits are dropped and only the error is passed on.
  if (!read) return std::unexpected(std::move(read.error()));
  return limits;
}

}  // namespace lumivar::recorder
