/*
 * Reads input schedules from JSON through a JsonReader. Each entry is first tried by a
 * hand-written reader that accepts only the usual layout and returns false, with no error, on
 * anything else. The caller then rewinds to a mark and reads the entry again with the general
 * readers, which take members in any order and produce the error messages. Coordinates are tagged
 * by kind and value; a value that comes before its kind is skipped and re-read later by rewinding.
 * A null document reads as the empty schedule.
 */
#include "lumivar_core/schedule/input_schedule_json.hpp"

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <utility>

#include "lumivar_core/identifier/identifier.hpp"
#include "lumivar_core/json/record_readers.hpp"

namespace lumivar {
namespace {

// Indices 0 to 3 are the counter kinds and 4 is bundle_defined. The readers below treat an index
// under 4 as a counter and switch on it, so this order must match kCounterMember and
// kCounterStructs.
constexpr std::array<std::string_view, 5> kCoordinateKinds = {"frame", "step", "cycle", "tick", "bundle_defined"};

// The one member of each counter coordinate's value, by kind.
constexpr FieldSpec kCounterMember[4][1] = {{{"frame"}}, {{"step"}}, {{"cycle"}}, {{"tick"}}};

// The value of a coordinate whose kind is known, into `out`.
Result<void> read_coordinate_value_into(JsonReader& reader, std::size_t kind, InputCoordinate& out) {
  // Type names passed to read_object, indexed by kind in the same order as kCoordinateKinds.
  static constexpr std::string_view kCounterStructs[4] = {
      "struct variant InputCoordinate::Frame", "struct variant InputCoordinate::Step",
      "struct variant InputCoordinate::Cycle", "struct variant InputCoordinate::Tick"};
  if (kind < 4) {
    std::uint64_t counter = 0;
    // With a single field spec the callback is only called for that one member, so its index is
    // ignored.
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
  // The variant is switched before the members are read, so the callback fills the new alternative
  // in place.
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
  auto read =
      reader.read_object("adjacently tagged enum InputCoordinate", kFields, [&](std::size_t field) -> Result<void> {
        if (field == 0) {
          auto index = reader.read_enum("variant identifier", kCoordinateKinds);
          if (!index) return std::unexpected(std::move(index.error()));
          kind = *index;
          return {};
        }
        // If the value comes after the kind, it is read straight away. If it comes first, its
        // start is remembered and it is skipped so the kind can be read.
        if (kind) return read_coordinate_value_into(reader, *kind, out);
        deferred_value = reader.mark();
        return reader.skip_value();
      });
  if (!read) return read;
  // Both members are required, so read_object has refused a missing one.
  if (!kind) fatal("input coordinate read without its kind");
  if (deferred_value) {
    // Rewinding to the value lets it be read with the kind now known. The reader then stops after
    // the value, so it is moved back to end, just past the coordinate object, for the next read.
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

// {"Bool": b} or {"Unsigned": n}, the payload values of the usual inputs.
bool read_usual_payload_value(JsonReader& reader, StructuredValue& out) {
  static constexpr FieldSpec kBool{"Bool"};
  static constexpr FieldSpec kUnsigned{"Unsigned"};
  // Each try_ call returns false without recording an error, and the caller rewinds, so partly
  // consumed input does no harm.
  if (!reader.try_open_object()) return false;
  if (reader.try_key(kBool)) {
    bool b = false;
    if (!reader.try_boolean(b)) return false;
    out.value.emplace<bool>(b);
  } else if (reader.try_key(kUnsigned)) {
    std::uint64_t u = 0;
    // The full u64 range is allowed, as for ordinals and counters.
    if (!reader.try_plain_unsigned(std::numeric_limits<std::uint64_t>::max(), u)) return false;
    out.value.emplace<std::uint64_t>(u);
  } else {
    return false;
  }
  return reader.try_close_object();
}

// An entry as schedules are usually written: members in declaration order, a
// counter coordinate with "kind" first, plainly written strings, a Bool or
// Unsigned payload value. Returns false on anything else, and the caller reads
// the entry again from its start with the general readers, which accept every
// other spelling and report errors. What this accepts the general readers
// accept too, with the same result.
bool read_usual_scheduled_input(JsonReader& reader, ScheduledInput& entry) {
  static constexpr FieldSpec kOrdinal{"ordinal"}, kCoordinate{"coordinate"}, kKind{"kind"}, kValue{"value"},
      kInputId{"input_id"}, kPayload{"payload"}, kSchema{"schema"}, kId{"id"}, kVersion{"version"}, kMajor{"major"},
      kMinor{"minor"}, kPatch{"patch"};
  constexpr std::uint64_t kU64 = std::numeric_limits<std::uint64_t>::max();
  // Version parts are bounded to 16 bits so the casts below keep their value. A larger number
  // makes this path fail and leaves the decision to the general reader.
  constexpr std::uint64_t kU16 = std::numeric_limits<std::uint16_t>::max();
  std::uint64_t counter = 0, major = 0, minor = 0, patch = 0;
  std::string_view kind, input_id, schema_id;
  // The ordinal is written into the entry at once; the caller resets the entry before any general
  // re-read.
  if (!reader.try_open_object() || !reader.try_key(kOrdinal) || !reader.try_plain_unsigned(kU64, entry.ordinal) ||
      !reader.try_comma() || !reader.try_key(kCoordinate) || !reader.try_open_object() || !reader.try_key(kKind) ||
      !reader.try_plain_string(kind)) {
    return false;
  }
  // Only the four counter kinds are searched, so bundle_defined and unknown kinds return false and
  // are read or reported by the general path.
  std::size_t kind_index = 0;
  while (kind_index < 4 && kCoordinateKinds[kind_index] != kind) ++kind_index;
  if (kind_index == 4) return false;
  // An invalid input ID just returns false here, leaving the general reader to report the
  // validation message with its position.
  if (!reader.try_comma() || !reader.try_key(kValue) || !reader.try_open_object() ||
      !reader.try_key(kCounterMember[kind_index][0]) || !reader.try_plain_unsigned(kU64, counter) ||
      !reader.try_close_object() || !reader.try_close_object() || !reader.try_comma() || !reader.try_key(kInputId) ||
      !reader.try_plain_string(input_id) || !validate_identifier("input ID", input_id)) {
    return false;
  }
  switch (kind_index) {
    case 0: entry.coordinate.value.emplace<FrameCoordinate>(counter); break;
    case 1: entry.coordinate.value.emplace<StepCoordinate>(counter); break;
    case 2: entry.coordinate.value.emplace<CycleCoordinate>(counter); break;
    default: entry.coordinate.value.emplace<TickCoordinate>(counter); break;
  }
  // The string views are copied into owned strings here and again for the schema ID below.
  entry.input_id.assign(input_id);
  if (!reader.try_comma() || !reader.try_key(kPayload) || !reader.try_open_object() || !reader.try_key(kSchema) ||
      !reader.try_open_object() || !reader.try_key(kId) || !reader.try_plain_string(schema_id) || !reader.try_comma() ||
      !reader.try_key(kVersion) || !reader.try_open_object() || !reader.try_key(kMajor) ||
      !reader.try_plain_unsigned(kU16, major) || !reader.try_comma() || !reader.try_key(kMinor) ||
      !reader.try_plain_unsigned(kU16, minor) || !reader.try_comma() || !reader.try_key(kPatch) ||
      !reader.try_plain_unsigned(kU16, patch) || !reader.try_close_object() || !reader.try_close_object() ||
      !reader.try_comma() || !reader.try_key(kValue) || !read_usual_payload_value(reader, entry.payload.value) ||
      !reader.try_close_object() || !reader.try_close_object()) {
    return false;
  }
  entry.payload.schema.id.assign(schema_id);
  entry.payload.schema.version = {static_cast<std::uint16_t>(major), static_cast<std::uint16_t>(minor),
                                  static_cast<std::uint16_t>(patch)};
  return true;
}

// This is the general entry reader: read_object takes the members in any order and calls back with
// each member's index in kFields.
Result<void> read_scheduled_input_into(JsonReader& reader, ScheduledInput& entry) {
  static constexpr FieldSpec kFields[] = {{"ordinal"}, {"coordinate"}, {"input_id"}, {"payload"}};
  return reader.read_object("struct ScheduledInput", kFields, [&](std::size_t field) -> Result<void> {
    switch (field) {
      case 0: return reader.read_u64_into(entry.ordinal);
      case 1: return read_input_coordinate_into(reader, entry.coordinate);
      case 2: {
        if (auto id = reader.read_string_into(entry.input_id); !id) return id;
        // reader.fail turns the message into a reader error, which the tests show ending with a
        // line and column.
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

// Field 0 is the schema; any other field index is the entries array.
Result<InputSchedule> read_input_schedule(JsonReader& reader) {
  static constexpr FieldSpec kFields[] = {{"schema"}, {"entries"}};
  InputSchedule schedule;
  auto read = reader.read_object("struct InputSchedule", kFields, [&](std::size_t field) -> Result<void> {
    if (field == 0) return read_schema_ref_into(reader, schedule.schema);
    auto count = reader.read_array("a sequence", [&](std::size_t) -> Result<void> {
      // The element is created first so that both readers write straight into its slot in the
      // vector.
      ScheduledInput& entry = schedule.entries.emplace_back();
      // Entries as schedules are usually written take the fast path; the
      // 64-entry benchmark schedule reads about twice as fast that way, and
      // the whole of prepare_run about 1.6 times as fast.
      const JsonReader::Mark start = reader.mark();
      if (read_usual_scheduled_input(reader, entry)) return {};
      reader.rewind(start);
      // The fast reader may already have set the ordinal, coordinate or input ID. Resetting the
      // entry makes the general read start from a default entry.
      entry = ScheduledInput{};
      return read_scheduled_input_into(reader, entry);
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
  // An empty optional from read_document, as for the text null, becomes the schedule schema with
  // no entries.
  if (!*document) return empty_input_schedule();
  return std::move(**document);
}

}  // namespace lumivar
