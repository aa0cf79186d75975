#pragma once
// RecorderLimits: how large blocks and segments may grow. Checked whenever a
// segment is opened and whenever a manifest or segment summary is checked.

#include <cstdint>

#include "lumivar_core/encoding/cbor_writer.hpp"
#include "lumivar_core/encoding/json_writer.hpp"
#include "lumivar_core/error/error.hpp"
#include "lumivar_core/json/json_reader.hpp"

namespace lumivar::recorder {

// Members in document order.
struct RecorderLimits {
  // A block is written out before it would exceed this; a single larger
  // record is refused.
  std::uint64_t max_block_logical_bytes = 0;
  std::uint64_t max_segment_records = 0;
  std::uint64_t max_segment_logical_bytes = 0;
  // Bounds what a channel holds in memory; in this design it only constrains
  // the other limits.
  std::uint64_t max_buffered_bytes_per_channel = 0;

  friend bool operator==(const RecorderLimits&, const RecorderLimits&) = default;
};

// Non-zero limits, a block that fits both a segment and the channel buffer,
// and a channel buffer no larger than a segment; the first failing rule.
[[nodiscard]] Result<void> validate_recorder_limits(const RecorderLimits& limits);

// The four members in document order (JSON files meant to be read and CBOR).
void write_recorder_limits(JsonWriter& writer, const RecorderLimits& limits);
void write_recorder_limits(CborWriter& writer, const RecorderLimits& limits);
// In any member order, all four required.
[[nodiscard]] Result<RecorderLimits> read_recorder_limits(JsonReader& reader);

}  // namespace lumivar::recorder
