/*
 * Reads the machine configuration and execution-control JSON documents into their structs through
 * a field-dispatch reader. Each reader lists its fields in a FieldSpec table and receives a
 * callback with the index of the matched field, filling one member per call. Nested values go to
 * shared readers for schema references and structured values. The document entry points wrap the
 * per-struct readers with read_document, which, as the tests show, accepts a top-level null.
 */
#include "lumivar_core/configuration/configuration_json.hpp"

#include <utility>

#include "lumivar_core/identifier/identifier.hpp"
#include "lumivar_core/json/record_readers.hpp"

namespace lumivar {
namespace {

// Moves a successful value into its destination or forwards the error unchanged, so each field
// callback fits in one line; out is left as it was on failure.
template <class T>
Result<void> store(Result<T> value, T& out) {
  if (!value) return std::unexpected(std::move(value.error()));
  out = std::move(*value);
  return {};
}

}  // namespace

Result<MachineConfiguration> read_machine_configuration(JsonReader& reader) {
  static constexpr FieldSpec kFields[] = {{"schema"}, {"value"}};
  MachineConfiguration configuration;
  // The callback index is a position in kFields, not in the text, so members may appear in either
  // order; missing and unknown fields are reported by read_object itself.
  auto read = reader.read_object("struct MachineConfiguration", kFields, [&](std::size_t field) -> Result<void> {
    if (field == 0) return store(read_schema_ref(reader), configuration.schema);
    return store(read_structured_value(reader), configuration.value);
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return configuration;
}

Result<BundleExecutionLimit> read_bundle_execution_limit(JsonReader& reader) {
  static constexpr FieldSpec kFields[] = {{"limit_id"}, {"value"}};
  BundleExecutionLimit limit;
  auto read = reader.read_object("struct BundleExecutionLimit", kFields, [&](std::size_t field) -> Result<void> {
    if (field == 0) {
      // The ID is read completely before it is validated, so reader.fail reports the position at
      // the end of the string, such as column 37 for "Bad" in the test.
      if (auto id = reader.read_string_into(limit.limit_id); !id) return id;
      if (auto valid = validate_identifier("execution limit ID", limit.limit_id); !valid) {
        return reader.fail(valid.error().message);
      }
      return {};
    }
    return store(read_typed_structured_value(reader), limit.value);
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return limit;
}

Result<ExecutionControls> read_execution_controls(JsonReader& reader) {
  // frame_limit and step_limit may be omitted or null, and both leave the optional empty;
  // bundle_limits is required but may be an empty array.
  static constexpr FieldSpec kFields[] = {
      optional_field("frame_limit"), optional_field("step_limit"), {"bundle_limits"}};
  ExecutionControls controls;
  auto read = reader.read_object("struct ExecutionControls", kFields, [&](std::size_t field) -> Result<void> {
    switch (field) {
      case 0: return reader.read_optional_into(controls.frame_limit, [&] { return reader.read_u64(); });
      case 1: return reader.read_optional_into(controls.step_limit, [&] { return reader.read_u64(); });
      default: {
        auto count = reader.read_array("a sequence", [&](std::size_t) -> Result<void> {
          // emplace_back appends a default limit first and store fills it in place; if reading
          // fails, the leftover element does not matter because the whole read returns the error.
          return store(read_bundle_execution_limit(reader), controls.bundle_limits.emplace_back());
        });
        if (!count) return std::unexpected(std::move(count.error()));
        return {};
      }
    }
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return controls;
}

Result<std::optional<MachineConfiguration>> read_machine_configuration_document(std::string_view text) {
  return read_document<MachineConfiguration>(text, read_machine_configuration);
}

Result<ExecutionControls> read_execution_controls_document(std::string_view text) {
  auto document = read_document<ExecutionControls>(text, read_execution_controls);
  if (!document) return std::unexpected(std::move(document.error()));
  // A null document yields default controls with no limits, unlike the configuration reader, which
  // keeps absence visible as nullopt.
  return document->value_or(ExecutionControls{});
}

}  // namespace lumivar
