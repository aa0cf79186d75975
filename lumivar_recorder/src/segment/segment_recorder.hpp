#pragma once
// The segment files of one run: at most one open segment per channel, rolled
// over to the next index when a record no longer fits, and per-channel
// statistics summed as segments are finished. A channel that never received
// a record has no directory, no segments and no statistics. Finished segments
// are synchronised to storage in the background (see BackgroundSync).

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "lumivar_core/error/error.hpp"
#include "lumivar_recorder/file_system/background_sync.hpp"
#include "lumivar_recorder/file_system/file_system.hpp"
#include "lumivar_recorder/segment/recorded_record.hpp"
#include "lumivar_recorder/segment/recorder_channel.hpp"
#include "lumivar_recorder/segment/recorder_limits.hpp"
#include "lumivar_recorder/segment/segment_writer.hpp"

namespace lumivar::recorder {

// Totals of a channel's finished segments, members in document order.
struct ChannelRecorderStats {
  std::uint64_t segment_count = 0;
  std::uint64_t record_count = 0;
  std::uint64_t block_count = 0;
  std::uint64_t logical_bytes = 0;
  std::uint64_t encoded_bytes = 0;

  friend bool operator==(const ChannelRecorderStats&, const ChannelRecorderStats&) = default;
};

using ChannelFlags = std::array<bool, kRecorderChannelCount>;
using ChannelStatsTable = std::array<std::optional<ChannelRecorderStats>, kRecorderChannelCount>;

class SegmentRecorder {
 public:
  // Segments go to "<run_directory>/<channel directory>/". Only the requested
  // channels accept records.
  SegmentRecorder(FileSystem& file_system, std::string run_directory, RecorderLimits limits, ChannelFlags requested);

  // Validates the record, checks its size against the block limit, finishes
  // the channel's segment when the record does not fit it and opens the next
  // one when needed, then appends the record.
  [[nodiscard]] Result<void> write(const RecordedRecord& record);

  // Finishes every open segment, in channel order, and waits until every
  // segment of the run is synchronised to storage.
  [[nodiscard]] Result<void> finish_open_segments();

  [[nodiscard]] const ChannelStatsTable& stats() const { return stats_; }

 private:
  struct ChannelState {
    std::optional<SegmentWriter> open;
    std::uint64_t next_index = 0;
    CborWriter spare_block_buffer;  // the last finished segment's, for the next
  };

  [[nodiscard]] Result<void> finish_segment(RecorderChannel channel);
  [[nodiscard]] Result<void> open_segment(RecorderChannel channel);

  FileSystem* file_system_;
  std::string run_directory_;
  RecorderLimits limits_;
  ChannelFlags requested_;
  std::array<ChannelState, kRecorderChannelCount> channels_;
  ChannelStatsTable stats_;
  // Declared last, so it is destroyed first: pending files are synchronised
  // and closed before anything else goes.
  BackgroundSync sync_;
};

}  // namespace lumivar::recorder
