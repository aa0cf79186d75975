#pragma once
// RecorderReceipt: the last file of a run directory, the recorder's account
// of what it wrote: per-channel statistics, run totals and the file count.
// The recorder always writes a complete, finalized receipt without failure;
// the other states exist for receipts a reader may meet and are judged by
// validate_recorder_receipt.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lumivar_core/encoding/json_writer.hpp"
#include "lumivar_core/error/error.hpp"
#include "lumivar_core/event/json_members.hpp"
#include "lumivar_core/json/json_reader.hpp"
#include "lumivar_core/receipt/evidence_receipt.hpp"
#include "lumivar_core/value/schema.hpp"
#include "lumivar_recorder/segment/recorder_channel.hpp"
#include "lumivar_recorder/segment/segment_recorder.hpp"

namespace lumivar::recorder {

inline constexpr std::string_view kRecorderReceiptSchemaId = "lumivar.recorder_receipt";
inline constexpr SchemaVersion kRecorderReceiptSchemaVersion{1, 1, 0};
// manifest.json, evidence-receipt.json and recorder-receipt.json.
inline constexpr std::uint64_t kRunDocumentFileCount = 3;

enum class RecorderReceiptStatus : std::uint8_t { Complete = 0, Incomplete = 1, Failed = 2 };

// "complete", "incomplete", "failed"
[[nodiscard]] std::string_view spelling(RecorderReceiptStatus status);

struct RecorderChannelReceipt {
  RecorderChannel channel = RecorderChannel::NormalizedEvents;
  ChannelRecorderStats stats;

  friend bool operator==(const RecorderChannelReceipt&, const RecorderChannelReceipt&) = default;
};

struct RecorderFailure {
  std::optional<RecorderChannel> channel;
  std::string message;

  friend bool operator==(const RecorderFailure&, const RecorderFailure&) = default;
};

// Members in document order.
struct RecorderReceipt {
  SchemaRef schema;
  RecorderReceiptStatus status = RecorderReceiptStatus::Complete;
  bool finalized = false;
  bool evidence_receipt_published = false;
  ReceiptStatus evidence_status = ReceiptStatus::Complete;
  std::vector<RecorderChannelReceipt> channels;  // channels with statistics, canonical order
  std::uint64_t segment_count = 0;
  std::uint64_t record_count = 0;
  std::uint64_t block_count = 0;
  std::uint64_t logical_bytes = 0;
  std::optional<std::uint64_t> encoded_bytes;
  std::uint64_t file_count = 0;
  std::optional<RecorderFailure> failure;

  friend bool operator==(const RecorderReceipt&, const RecorderReceipt&) = default;
};

// The complete, finalized receipt of a run from its channel statistics:
// totals summed in channel order and file_count the segments plus the three
// run documents. Fails when a total overflows.
[[nodiscard]] Result<RecorderReceipt> complete_recorder_receipt(const ChannelStatsTable& stats,
                                                                ReceiptStatus evidence_status);

// The schema, the finalized and status rules, the channel list (order,
// non-zero totals, sums) against the totals and, for a complete receipt, the
// file count; the first failing rule.
[[nodiscard]] Result<void> validate_recorder_receipt(const RecorderReceipt& receipt);

// Finalized, complete, with its evidence receipt published, and valid.
[[nodiscard]] bool is_publishable(const RecorderReceipt& receipt);

// KeyOrder for the run result handed to Python, DocumentOrder for the file.
void write_recorder_receipt(JsonWriter& writer, const RecorderReceipt& receipt, MemberOrder order);

// Members in any order, every one present; the optional ones may be null.
[[nodiscard]] Result<RecorderReceipt> read_recorder_receipt(JsonReader& reader);

}  // namespace lumivar::recorder
