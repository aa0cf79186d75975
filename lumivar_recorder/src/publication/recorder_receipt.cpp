/*
 * Builds, checks, writes and reads the recorder receipt. complete_recorder_receipt walks the
 * channels in canonical order and sums each channel's statistics through add. add reports the
 * first total that would overflow, by name, and leaves the running totals untouched.
 * validate_recorder_receipt repeats the same summing over a receipt's channel list, compares the
 * result with the stored totals, and is_publishable puts its flag checks in front of it. Writing
 * builds JsonMember tables for write_object_members, so one table serves both member orders, and
 * reading hands read_object a FieldSpec table whose positions are the field numbers the callbacks
 * switch on.
 */
#include "lumivar_recorder/publication/recorder_receipt.hpp"

#include <array>
#include <format>
#include <limits>
#include <utility>

#include "lumivar_core/configuration/contract_forms.hpp"

#include "lumivar_core/json/record_readers.hpp"
#include "lumivar_core/json/spelled_enum_reader.hpp"

namespace lumivar::recorder {
namespace {

// Every addition is checked against this ceiling first, so no total can wrap around.
constexpr std::uint64_t kMaxCount = std::numeric_limits<std::uint64_t>::max();

// Moves a successful result into `out`, or returns its error with `out` left as it was. This lets
// a reader that returns Result<T> serve a read_object callback that must return Result<void>.
template <class T>
Result<void> store(Result<T> value, T& out) {
  if (!value) return std::unexpected(std::move(value.error()));
  out = std::move(*value);
  return {};
}

// The five totals of the statistics, named as the overflow messages name them.
struct Totals {
  std::uint64_t segments = 0;
  std::uint64_t records = 0;
  std::uint64_t blocks = 0;
  std::uint64_t logical_bytes = 0;
  std::uint64_t encoded_bytes = 0;
};

// Adds one channel's statistics; the name of the first total that
// overflows, with `totals` unchanged.
std::optional<std::string_view> add(Totals& totals, const ChannelRecorderStats& stats) {
  // The sums are built in a copy that is written back only at the end, so a refusal on, say, the
  // third total does not leave the first two already added.
  Totals sum = totals;
  auto add_one = [](std::uint64_t& total, std::uint64_t amount) {
    // The test is amount > max - total rather than total + amount > max, because the sum itself
    // would wrap. Example: total max - 1 and amount 2 give 2 > 1, so the addition is refused.
    if (amount > kMaxCount - total) return false;
    total += amount;
    return true;
  };
  // The totals are tried in this fixed order, so when two would overflow, the earlier name is
  // returned. The callers splice that name into their own "... total overflowed" message.
  if (!add_one(sum.segments, stats.segment_count)) return "segment-count";
  if (!add_one(sum.records, stats.record_count)) return "record-count";
  if (!add_one(sum.blocks, stats.block_count)) return "block-count";
  if (!add_one(sum.logical_bytes, stats.logical_bytes)) return "logical-byte";
  if (!add_one(sum.encoded_bytes, stats.encoded_bytes)) return "encoded-byte";
  totals = sum;
  return std::nullopt;
}

// One zero among the five statistics is enough to return false.
bool all_non_zero(const ChannelRecorderStats& stats) {
  return stats.segment_count != 0 && stats.record_count != 0 && stats.block_count != 0 && stats.logical_bytes != 0 &&
         stats.encoded_bytes != 0;
}

// write_object_members emits the table in the order `order` selects. The test's KeyOrder output
// shows the keys sorted, with block_count first.
void write_stats(JsonWriter& writer, const ChannelRecorderStats& stats, MemberOrder order) {
  JsonMember members[] = {
      {"segment_count", [&](JsonWriter& w) { w.write_u64(stats.segment_count); }},
      {"record_count", [&](JsonWriter& w) { w.write_u64(stats.record_count); }},
      {"block_count", [&](JsonWriter& w) { w.write_u64(stats.block_count); }},
      {"logical_bytes", [&](JsonWriter& w) { w.write_u64(stats.logical_bytes); }},
      {"encoded_bytes", [&](JsonWriter& w) { w.write_u64(stats.encoded_bytes); }},
  };
  write_object_members(writer, order, members);
}

// `order` is passed down so the nested stats object uses the same member order as its parent.
void write_channel_receipt(JsonWriter& writer, const RecorderChannelReceipt& receipt, MemberOrder order) {
  JsonMember members[] = {
      {"channel", [&](JsonWriter& w) { w.write_string(spelling(receipt.channel)); }},
      {"stats", [&](JsonWriter& w) { write_stats(w, receipt.stats, order); }},
  };
  write_object_members(writer, order, members);
}

void write_failure(JsonWriter& writer, const RecorderFailure& failure, MemberOrder order) {
  JsonMember members[] = {
      {"channel",
       [&](JsonWriter& w) {
         // A failure not tied to a channel is written as JSON null, and read_failure reads it back
         // as an empty optional.
         if (failure.channel) w.write_string(spelling(*failure.channel));
         else w.write_null();
       }},
      {"message", [&](JsonWriter& w) { w.write_string(failure.message); }},
  };
  write_object_members(writer, order, members);
}

// Shared by the channel-receipt and failure readers, so both accept the same channel spellings.
Result<void> read_channel_into(JsonReader& reader, RecorderChannel& channel) {
  return read_spelled_enum_into<RecorderChannel, kRecorderChannelCount>(reader, "enum RecorderChannel", channel);
}

Result<ChannelRecorderStats> read_stats(JsonReader& reader) {
  // Positions in kFields match positions in `members`, so the field index read_object passes in
  // picks the counter to fill. Reordering one array without the other would swap values between
  // counters.
  static constexpr FieldSpec kFields[] = {
      {"segment_count"}, {"record_count"}, {"block_count"}, {"logical_bytes"}, {"encoded_bytes"}};
  ChannelRecorderStats stats;
  std::uint64_t* const members[] = {&stats.segment_count, &stats.record_count, &stats.block_count, &stats.logical_bytes,
                                    &stats.encoded_bytes};
  auto read = reader.read_object("struct ChannelRecorderStats", kFields,
                                 [&](std::size_t field) { return reader.read_u64_into(*members[field]); });
  // On error, the partly filled stats are dropped and only the error goes back.
  if (!read) return std::unexpected(std::move(read.error()));
  return stats;
}

Result<RecorderChannelReceipt> read_channel_receipt(JsonReader& reader) {
  static constexpr FieldSpec kFields[] = {{"channel"}, {"stats"}};
  RecorderChannelReceipt receipt;
  // Field 0 is the channel, and any other index can only be field 1, the stats.
  auto read = reader.read_object("struct RecorderChannelReceipt", kFields, [&](std::size_t field) -> Result<void> {
    if (field == 0) return read_channel_into(reader, receipt.channel);
    return store(read_stats(reader), receipt.stats);
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return receipt;
}

Result<RecorderFailure> read_failure(JsonReader& reader) {
  static constexpr FieldSpec kFields[] = {{"channel"}, {"message"}};
  RecorderFailure failure;
  auto read = reader.read_object("struct RecorderFailure", kFields, [&](std::size_t field) -> Result<void> {
    // Field 1 is the message. Field 0, the channel, goes through read_optional_into, so a JSON
    // null leaves `failure.channel` empty.
    if (field == 1) return reader.read_string_into(failure.message);
    return reader.read_optional_into(failure.channel, [&]() -> Result<RecorderChannel> {
      // read_channel_into fills a reference, so a local is filled and then returned to fit the
      // Result<RecorderChannel> that read_optional_into expects.
      RecorderChannel channel{};
      if (auto read_one = read_channel_into(reader, channel); !read_one) return std::unexpected(read_one.error());
      return channel;
    });
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return failure;
}

}  // namespace

// These spellings are the texts the status reader in read_recorder_receipt must match. A value
// outside the three enumerators, such as one cast from an out-of-range byte, falls past the switch
// to fatal.
std::string_view spelling(RecorderReceiptStatus status) {
  switch (status) {
    case RecorderReceiptStatus::Complete: return "complete";
    case RecorderReceiptStatus::Incomplete: return "incomplete";
    case RecorderReceiptStatus::Failed: return "failed";
  }
  fatal("recorder receipt status out of range");
}

// Only channels whose table slot holds statistics are listed, in kRecorderChannels order, which is
// the order the ordering rule in validate_recorder_receipt expects.
Result<RecorderReceipt> complete_recorder_receipt(const ChannelStatsTable& stats, ReceiptStatus evidence_status) {
  RecorderReceipt receipt;
  receipt.schema = SchemaRef{std::string(kRecorderReceiptSchemaId), kRecorderReceiptSchemaVersion};
  receipt.status = RecorderReceiptStatus::Complete;
  // finalized and evidence_receipt_published are both set, so the result meets the
  // evidence-receipt rule and passes the flag checks in is_publishable.
  receipt.finalized = true;
  receipt.evidence_receipt_published = true;
  receipt.evidence_status = evidence_status;
  Totals totals;
  for (RecorderChannel channel : kRecorderChannels) {
    // An empty slot is skipped, so an unrecorded channel neither appears in `channels` nor counts
    // toward the totals.
    const std::optional<ChannelRecorderStats>& channel_stats = stats[index_of(channel)];
    if (!channel_stats) continue;
    // Example from the test: a first channel with record_count max and a second with 1 overflow
    // the record total, giving "run record-count total overflowed".
    if (std::optional<std::string_view> overflowed = add(totals, *channel_stats)) {
      return fail(std::format("run {} total overflowed", *overflowed));
    }
    receipt.channels.push_back(RecorderChannelReceipt{channel, *channel_stats});
  }
  // file_count adds the three run documents to the segments, so more than max - 3 segments is
  // refused before that addition. The test's max - 2 segments hits this check.
  if (totals.segments > kMaxCount - kRunDocumentFileCount) return fail("run file-count total overflowed");
  receipt.segment_count = totals.segments;
  receipt.record_count = totals.records;
  receipt.block_count = totals.blocks;
  receipt.logical_bytes = totals.logical_bytes;
  // encoded_bytes is optional in the receipt, but a built receipt always has it set, as the
  // complete-receipt rule in validation requires.
  receipt.encoded_bytes = totals.encoded_bytes;
  // Example: the test's 3 + 1 segments give a file_count of 4 + 3 = 7.
  receipt.file_count = totals.segments + kRunDocumentFileCount;
  return receipt;
}

// The rules are checked in a fixed order and the first that fails is returned, so a receipt that
// breaks several rules reports only the earliest. The test cases follow this order.
Result<void> validate_recorder_receipt(const RecorderReceipt& receipt) {
  if (receipt.schema.id != kRecorderReceiptSchemaId || receipt.schema.version != kRecorderReceiptSchemaVersion) {
    return unsupported_schema_failure("recorder-receipt", schema_id_and_version(receipt.schema));
  }
  // An unfinalized receipt may lack a published evidence receipt, but a finalized one may not.
  if (receipt.finalized && !receipt.evidence_receipt_published) {
    return fail("finalized recorder receipt must publish an evidence receipt");
  }
  // Complete forbids a failure and Failed requires one, while Incomplete may hold either.
  if (receipt.status == RecorderReceiptStatus::Complete && receipt.failure) {
    return fail("complete recorder receipt cannot contain a recorder failure");
  }
  if (receipt.status == RecorderReceiptStatus::Failed && !receipt.failure) {
    return fail("failed recorder receipt must contain a recorder failure");
  }
  Totals totals;
  std::optional<RecorderChannel> previous;
  for (const RecorderChannelReceipt& entry : receipt.channels) {
    // Requiring strictly increasing channel indexes rejects both a repeat (equal index) and a swap
    // (smaller index), with the same message.
    if (previous && index_of(entry.channel) <= index_of(*previous)) {
      return fail("recorder channel statistics must be unique and canonically ordered");
    }
    previous = entry.channel;
    // A channel that recorded nothing belongs outside the list, not inside it with zeros.
    if (!all_non_zero(entry.stats)) return fail("recorded channel statistics must contain non-zero totals");
    if (std::optional<std::string_view> overflowed = add(totals, entry.stats)) {
      return fail(std::format("recorder {} total overflowed", *overflowed));
    }
  }
  // encoded_bytes is left out here because the receipt may hold none; it is compared below only
  // when present.
  if (totals.segments != receipt.segment_count || totals.records != receipt.record_count ||
      totals.blocks != receipt.block_count || totals.logical_bytes != receipt.logical_bytes) {
    return fail("recorder channel totals do not match receipt totals");
  }
  if (receipt.encoded_bytes && *receipt.encoded_bytes != totals.encoded_bytes) {
    return fail("recorder channel encoded-byte totals do not match receipt");
  }
  // Only a complete receipt must carry encoded_bytes and a file_count of segments plus three. An
  // incomplete or failed receipt passes with any file_count, as the test shows with 0.
  if (receipt.status == RecorderReceiptStatus::Complete) {
    // This is the same guard as in complete_recorder_receipt, so the sum compared below cannot
    // wrap.
    if (totals.segments > kMaxCount - kRunDocumentFileCount) return fail("recorder file-count total overflowed");
    if (!receipt.encoded_bytes || receipt.file_count != totals.segments + kRunDocumentFileCount) {
      return fail("complete recorder receipt has inconsistent file totals");
    }
  }
  return {};
}

// && short-circuits, so full validation runs only for a finalized, complete receipt whose evidence
// receipt is published.
bool is_publishable(const RecorderReceipt& receipt) {
  return receipt.finalized && receipt.status == RecorderReceiptStatus::Complete && receipt.evidence_receipt_published &&
         validate_recorder_receipt(receipt).has_value();
}

// Every member is written, with failure written as null when absent, because read_recorder_receipt
// requires every field to be present.
void write_recorder_receipt(JsonWriter& writer, const RecorderReceipt& receipt, MemberOrder order) {
  JsonMember members[] = {
      {"schema", [&](JsonWriter& w) { write_schema_ref(w, receipt.schema); }},
      {"status", [&](JsonWriter& w) { w.write_string(spelling(receipt.status)); }},
      {"finalized", [&](JsonWriter& w) { w.write_bool(receipt.finalized); }},
      {"evidence_receipt_published", [&](JsonWriter& w) { w.write_bool(receipt.evidence_receipt_published); }},
      {"evidence_status", [&](JsonWriter& w) { w.write_string(lumivar::spelling(receipt.evidence_status)); }},
      {"channels",
       [&](JsonWriter& w) {
         // The channel entries keep their stored order inside the array; `order` governs only the
         // members within each entry.
         w.begin_array();
         for (const RecorderChannelReceipt& channel : receipt.channels) write_channel_receipt(w, channel, order);
         w.end_array();
       }},
      {"segment_count", [&](JsonWriter& w) { w.write_u64(receipt.segment_count); }},
      {"record_count", [&](JsonWriter& w) { w.write_u64(receipt.record_count); }},
      {"block_count", [&](JsonWriter& w) { w.write_u64(receipt.block_count); }},
      {"logical_bytes", [&](JsonWriter& w) { w.write_u64(receipt.logical_bytes); }},
      {"encoded_bytes", [&](JsonWriter& w) { write_optional_u64(w, receipt.encoded_bytes); }},
      {"file_count", [&](JsonWriter& w) { w.write_u64(receipt.file_count); }},
      {"failure",
       [&](JsonWriter& w) {
         if (receipt.failure) write_failure(w, *receipt.failure, order);
         else w.write_null();
       }},
  };
  write_object_members(writer, order, members);
}

// kFields positions are the case numbers below. A new field needs both an entry here and a case,
// and the default case stands for field 12, failure.
Result<RecorderReceipt> read_recorder_receipt(JsonReader& reader) {
  // clang-format off
  static constexpr FieldSpec kFields[] = {
      {"schema"},        {"status"},       {"finalized"},   {"evidence_receipt_published"}, {"evidence_status"},
      {"channels"},      {"segment_count"}, {"record_count"}, {"block_count"},               {"logical_bytes"},
      {"encoded_bytes"}, {"file_count"},   {"failure"},
  };
  // clang-format on
  RecorderReceipt receipt;
  auto read = reader.read_object("struct RecorderReceipt", kFields, [&](std::size_t field) -> Result<void> {
    switch (field) {
      case 0: return read_schema_ref_into(reader, receipt.schema);
      case 1:
        // 3 is the number of RecorderReceiptStatus enumerators and must change if the enum does.
        return read_spelled_enum_into<RecorderReceiptStatus, 3>(reader, "enum RecorderReceiptStatus", receipt.status);
      case 2: return reader.read_bool_into(receipt.finalized);
      case 3: return reader.read_bool_into(receipt.evidence_receipt_published);
      case 4: return read_spelled_enum_into<ReceiptStatus, 3>(reader, "enum ReceiptStatus", receipt.evidence_status);
      case 5: {
        // Each element is read straight into a new back entry. If an element fails, its partly
        // read entry stays in `channels`, but the whole read fails and the receipt is discarded.
        auto count = reader.read_array("a sequence", [&](std::size_t) -> Result<void> {
          return store(read_channel_receipt(reader), receipt.channels.emplace_back());
        });
        if (!count) return std::unexpected(std::move(count.error()));
        return {};
      }
      case 6: return reader.read_u64_into(receipt.segment_count);
      case 7: return reader.read_u64_into(receipt.record_count);
      case 8: return reader.read_u64_into(receipt.block_count);
      case 9: return reader.read_u64_into(receipt.logical_bytes);
      // A null leaves encoded_bytes empty, and a number fills it.
      case 10: return reader.read_optional_into(receipt.encoded_bytes, [&] { return reader.read_u64(); });
      case 11: return reader.read_u64_into(receipt.file_count);
      default: return reader.read_optional_into(receipt.failure, [&] { return read_failure(reader); });
    }
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return receipt;
}

}  // namespace lumivar::recorder
