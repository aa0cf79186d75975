#include "lumivar_core/schedule/input_schedule_json.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "lumivar_core/identifier/identifier.hpp"
#include "lumivar_core/json/record_readers.hpp"

namespace lumivar {
namespace {

constexpr std::array<std::string_view, 5> kCoordinateKinds = {"frame", "step", "cycle", "tick", "bundle_defined"};

// The one member of each counter coordinate's value, by kind.
constexpr FieldSpec kCounterMember[4][1] = {{{"frame"}}, {{"step"}}, {{"cycle"}}, {{"tick"}}};

// The value of a coordinate whose kind is known, into `out`.
Result<void> read_coordinate_value_into(JsonReader& reader, std::size_t kind, InputCoordinate& out) {
  static constexpr std::string_view kCounterStructs[4] = {
      "struct variant InputCoordinate::Frame", "struct variant InputCoordinate::Step",
      "struct variant InputCoordinate::Cycle", "struct variant InputCoordinate::Tick"};
  if (kind < 4) {
    std::uint64_t counter = 0;
    auto read = reader.read_object(kCounterStructs[kind], kCounterMember[kind],
                                   [&](std::size_t) { return reader.read_u64_into(counter); });
    if (!read) return read;
    switch (kind) {
      case 0: out.value.emplace<FrameCoordinate>(counter); break;
      case 1: out.value.emplace<StepCoordinate>(counter); break;
      case 2: out.value.emplace<CycleCoordinate>(counter); break;
      default: out.value.emplace<TickCoordinate>(counter); break;
    }
    return {};
  }
  static constexpr FieldSpec kFields[] = {{"schema"}, {"value"}};
  BundleDefinedCoordinate& coordinate = out.value.emplace<BundleDefinedCoordinate>();
  return reader.read_object("struct variant InputCoordinate::BundleDefined", kFields,
                            [&](std::size_t field) -> Result<void> {
                              if (field == 0) return read_schema_ref_into(reader, coordinate.schema);
                              return read_structured_value_into(reader, coordinate.value);
                            });
}

Result<void> read_input_coordinate_into(JsonReader& reader, InputCoordinate& out) {
  static constexpr FieldSpec kFields[] = {{"kind"}, {"value"}};
  std::optional<std::size_t> kind;
  // A value that precedes its kind is skipped and read once the kind is known.
  std::optional<JsonReader::Mark> deferred_value;
  auto read = reader.read_object("adjacently tagged enum InputCoordinate", kFields,
                                 [&](std::size_t field) -> Result<void> {
                                   if (field == 0) {
                                     auto index = reader.read_enum("variant identifier", kCoordinateKinds);
                                     if (!index) return std::unexpected(std::move(index.error()));
                                     kind = *index;
                                     return {};
                                   }
                                   if (kind) return read_coordinate_value_into(reader, *kind, out);
                                   deferred_value = reader.mark();
                                   return reader.skip_value();
                                 });
  if (!read) return read;
  // Both members are required, so read_object has refused a missing one.
  if (!kind) fatal("input coordinate read without its kind");
  if (deferred_value) {
    const JsonReader::Mark end = reader.mark();
    reader.rewind(*deferred_value);
    if (auto value = read_coordinate_value_into(reader, *kind, out); !value) return value;
    reader.rewind(end);
  }
  return {};
}

Result<void> read_typed_input_payload_into(JsonReader& reader, TypedInputPayload& payload) {
  static constexpr FieldSpec kFields[] = {{"schema"}, {"value"}};
  return reader.read_object("struct TypedInputPayload", kFields, [&](std::size_t field) -> Result<void> {
    if (field == 0) return read_schema_ref_into(reader, payload.schema);
    return read_structured_value_into(reader, payload.value);
  });
}

Result<void> read_scheduled_input_into(JsonReader& reader, ScheduledInput& entry) {
  static constexpr FieldSpec kFields[] = {{"ordinal"}, {"coordinate"}, {"input_id"}, {"payload"}};
  return reader.read_object("struct ScheduledInput", kFields, [&](std::size_t field) -> Result<void> {
    switch (field) {
      case 0: return reader.read_u64_into(entry.ordinal);
      case 1: return read_input_coordinate_into(reader, entry.coordinate);
      case 2: {
        if (auto id = reader.read_string_into(entry.input_id); !id) return id;
        if (auto valid = validate_identifier("input ID", entry.input_id); !valid) {
          return reader.fail(valid.error().message);
        }
        return {};
      }
      default: return read_typed_input_payload_into(reader, entry.payload);
    }
  });
}

}  // namespace

Result<InputCoordinate> read_input_coordinate(JsonReader& reader) {
  return read_returning<InputCoordinate>(reader, read_input_coordinate_into);
}

Result<TypedInputPayload> read_typed_input_payload(JsonReader& reader) {
  return read_returning<TypedInputPayload>(reader, read_typed_input_payload_into);
}

Result<ScheduledInput> read_scheduled_input(JsonReader& reader) {
  return read_returning<ScheduledInput>(reader, read_scheduled_input_into);
}

Result<InputSchedule> read_input_schedule(JsonReader& reader) {
  static constexpr FieldSpec kFields[] = {{"schema"}, {"entries"}};
  InputSchedule schedule;
  auto read = reader.read_object("struct InputSchedule", kFields, [&](std::size_t field) -> Result<void> {
    if (field == 0) return read_schema_ref_into(reader, schedule.schema);
    auto count = reader.read_array("a sequence", [&](std::size_t) -> Result<void> {
      return read_scheduled_input_into(reader, schedule.entries.emplace_back());
    });
    if (!count) return std::unexpected(std::move(count.error()));
    return {};
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return schedule;
}

Result<InputSchedule> read_input_schedule_document(std::string_view text) {
  auto document = read_document<InputSchedule>(text, read_input_schedule);
  if (!document) return std::unexpected(std::move(document.error()));
  if (!*document) return empty_input_schedule();
  return std::move(**document);
}

}  // namespace lumivar
