/*
 * Parses the JSON form of an EvidenceReceipt back into the structs. Each struct reader declares a
 * FieldSpec table and hands read_object a callback. That callback receives the position of a
 * member in the table and reads it into the struct being built. Enum members are read by spelling
 * through read_spelled_enum_into with the enum's count, and optional members through
 * read_optional_into. Any error returns at once as an unexpected Result, so the half-filled struct
 * is dropped.
 */
#include "lumivar_core/receipt/evidence_receipt_json.hpp"

#include <utility>

#include "lumivar_core/json/record_readers.hpp"
#include "lumivar_core/json/spelled_enum_reader.hpp"
#include "lumivar_core/observation/observation_request_json.hpp"

namespace lumivar {
namespace {

// Moves a successful value into out and returns success; on error out is left as it was and the
// error is passed on.
template <class T>
Result<void> store(Result<T> value, T& out) {
  if (!value) return std::unexpected(std::move(value.error()));
  out = std::move(*value);
  return {};
}

// Wraps the in-place enum reader in a lambda returning Result<Enum>, the shape read_optional_into
// takes; the zero-initialised value is overwritten when reading succeeds.
template <class Enum, std::size_t N>
Result<void> read_optional_enum_into(JsonReader& reader, std::string_view expecting, std::optional<Enum>& out) {
  return reader.read_optional_into(out, [&]() -> Result<Enum> {
    Enum value{};
    if (auto read = read_spelled_enum_into<Enum, N>(reader, expecting, value); !read) {
      return std::unexpected(std::move(read.error()));
    }
    return value;
  });
}

// Each count bounds the spellings read_spelled_enum_into accepts. ChannelStatus and
// CapabilityStatus have four enumerators and ReceiptStatus three, so adding an enumerator needs
// the matching count raised here.
constexpr std::size_t kGuaranteeCount = 3;
constexpr std::size_t kReceiptStatusCount = 3;
constexpr std::size_t kChannelStatusCount = 4;
constexpr std::size_t kCapabilityStatusCount = 4;
constexpr std::size_t kBudgetKindCount = 10;

Result<ChannelReceipt> read_channel_receipt(JsonReader& reader) {
  static constexpr FieldSpec kFields[] = {{"channel"},    {"requested"},     {"status"},
                                          {"item_count"}, {"logical_bytes"}, {"encoded_bytes"}};
  ChannelReceipt receipt;
  // The case numbers are positions in kFields, so reordering the table means renumbering the
  // switch; default takes position 5, encoded_bytes.
  auto read = reader.read_object("struct ChannelReceipt", kFields, [&](std::size_t field) -> Result<void> {
    switch (field) {
      case 0:
        return read_spelled_enum_into<EvidenceChannel, kEvidenceChannelCount>(reader, "enum EvidenceChannel",
                                                                              receipt.channel);
      case 1: return reader.read_bool_into(receipt.requested);
      case 2:
        return read_spelled_enum_into<ChannelStatus, kChannelStatusCount>(reader, "enum ChannelStatus", receipt.status);
      case 3: return reader.read_u64_into(receipt.item_count);
      case 4: return reader.read_u64_into(receipt.logical_bytes);
      // A null here leaves encoded_bytes empty rather than zero.
      default: return reader.read_optional_into(receipt.encoded_bytes, [&] { return reader.read_u64(); });
    }
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return receipt;
}

Result<CapabilitySchema> read_capability_schema(JsonReader& reader) {
  static constexpr FieldSpec kFields[] = {{"id"}, {"version"}};
  CapabilitySchema schema;
  // Any position other than 0 is the version, the only other entry in kFields.
  auto read = reader.read_object("struct CapabilitySchema", kFields, [&](std::size_t field) -> Result<void> {
    if (field == 0) return reader.read_string_into(schema.id);
    return read_schema_version_into(reader, schema.version);
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return schema;
}

Result<CapabilityReceipt> read_capability_receipt(JsonReader& reader) {
  static constexpr FieldSpec kFields[] = {{"id"}, {"status"}, {"output_schema"}, {"logical_bytes"}, {"message"}};
  CapabilityReceipt receipt;
  auto read = reader.read_object("struct CapabilityReceipt", kFields, [&](std::size_t field) -> Result<void> {
    switch (field) {
      case 0: return reader.read_string_into(receipt.id);
      case 1:
        return read_spelled_enum_into<CapabilityStatus, kCapabilityStatusCount>(reader, "enum CapabilityStatus",
                                                                                receipt.status);
      // A null output_schema leaves the optional empty; otherwise the nested object is read with
      // read_capability_schema.
      case 2: return reader.read_optional_into(receipt.output_schema, [&] { return read_capability_schema(reader); });
      case 3: return reader.read_u64_into(receipt.logical_bytes);
      default: return reader.read_optional_into(receipt.message, [&] { return reader.read_string(); });
    }
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return receipt;
}

Result<BudgetReceipt> read_budget_receipt(JsonReader& reader) {
  static constexpr FieldSpec kFields[] = {{"configured"}, {"exceeded"}, {"observed_logical_bytes"}};
  BudgetReceipt receipt;
  // configured comes from read_emission_budgets and goes in through store; exceeded may be null.
  auto read = reader.read_object("struct BudgetReceipt", kFields, [&](std::size_t field) -> Result<void> {
    switch (field) {
      case 0: return store(read_emission_budgets(reader), receipt.configured);
      case 1: return read_optional_enum_into<BudgetKind, kBudgetKindCount>(reader, "enum BudgetKind", receipt.exceeded);
      default: return reader.read_u64_into(receipt.observed_logical_bytes);
    }
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return receipt;
}

Result<EmissionFailure> read_emission_failure(JsonReader& reader) {
  static constexpr FieldSpec kFields[] = {{"channel"}, {"message"}};
  EmissionFailure failure;
  auto read = reader.read_object("struct EmissionFailure", kFields, [&](std::size_t field) -> Result<void> {
    if (field == 0) {
      return read_optional_enum_into<EvidenceChannel, kEvidenceChannelCount>(reader, "enum EvidenceChannel",
                                                                             failure.channel);
    }
    return reader.read_string_into(failure.message);
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return failure;
}

// Each element is appended before it is read and then filled by store, so a failing element leaves
// a default entry at the end of out, but the error still drops the whole receipt. The element
// count from read_array is not used.
template <class T, class ReadOne>
Result<void> read_list_into(JsonReader& reader, std::vector<T>& out, ReadOne&& read_one) {
  auto count = reader.read_array(
      "a sequence", [&](std::size_t) -> Result<void> { return store(read_one(reader), out.emplace_back()); });
  if (!count) return std::unexpected(std::move(count.error()));
  return {};
}

}  // namespace

Result<EvidenceReceipt> read_evidence_receipt(JsonReader& reader) {
  // clang-format off
  static constexpr FieldSpec kFields[] = {
      {"schema_version"}, {"run_id"},   {"machine_id"},   {"machine_version"}, {"requested_guarantee"},
      {"fulfilled_guarantee"}, {"status"}, {"channels"}, {"capabilities"}, {"budgets"}, {"failure"},
  };
  // clang-format on
  EvidenceReceipt receipt;
  // Positions follow kFields from 0 to 10, with default taking failure at 10; channels and
  // capabilities are appended to vectors that start empty in the new receipt.
  auto read = reader.read_object("struct EvidenceReceipt", kFields, [&](std::size_t field) -> Result<void> {
    switch (field) {
      case 0: return read_schema_version_into(reader, receipt.schema_version);
      case 1: return reader.read_string_into(receipt.run_id);
      case 2: return reader.read_string_into(receipt.machine_id);
      case 3: return reader.read_string_into(receipt.machine_version);
      case 4:
        return read_spelled_enum_into<ObservationGuarantee, kGuaranteeCount>(reader, "enum ObservationGuarantee",
                                                                             receipt.requested_guarantee);
      case 5:
        return read_optional_enum_into<ObservationGuarantee, kGuaranteeCount>(reader, "enum ObservationGuarantee",
                                                                              receipt.fulfilled_guarantee);
      case 6:
        return read_spelled_enum_into<ReceiptStatus, kReceiptStatusCount>(reader, "enum ReceiptStatus", receipt.status);
      case 7: return read_list_into(reader, receipt.channels, read_channel_receipt);
      case 8: return read_list_into(reader, receipt.capabilities, read_capability_receipt);
      case 9: return store(read_budget_receipt(reader), receipt.budgets);
      // A null failure leaves the optional empty, which is what the writer emits for a run without
      // one.
      default: return reader.read_optional_into(receipt.failure, [&] { return read_emission_failure(reader); });
    }
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return receipt;
}

}  // namespace lumivar
