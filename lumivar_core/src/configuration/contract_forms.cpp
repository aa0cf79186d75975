/*
 * Builds the shared text and structured forms of a SchemaRef and the failures that the
 * run-contract checks return. Each function formats with std::format, and the failure builders
 * pass the finished message through fail. Mismatch messages pair two schema_id_and_version
 * strings, while canonical values embed the map from schema_structured_value.
 */
#include "lumivar_core/configuration/contract_forms.hpp"

#include <format>

#include "lumivar_core/error/message.hpp"

namespace lumivar {

std::string empty_schema_id_message(std::string_view what) { return std::format("{} has an empty schema ID", what); }

std::unexpected<Error> empty_schema_id_failure(std::string_view what) { return fail(empty_schema_id_message(what)); }

std::string schema_id_and_version(const SchemaRef& schema) {
  // The version goes through to_string, so a schema with id "test.limit.u64" and version {2, 0, 0}
  // gives "test.limit.u64 2.0.0".
  return std::format("{} {}", schema.id, to_string(schema.version));
}

std::unexpected<Error> unsupported_schema_failure(std::string_view what, std::string_view found) {
  return fail(std::format("unsupported {} schema {}", what, found));
}

// Callers pass two schema_id_and_version strings, so the found and the expected schema read alike
// in the message.
std::unexpected<Error> unsupported_schema_failure(std::string_view what, std::string_view found,
                                                  std::string_view expected) {
  return fail(std::format("unsupported {} schema {}; expected {}", what, found, expected));
}

std::string schema_version_structured_text(const SchemaVersion& version) {
  // The doubled braces are std::format's escape for literal "{" and "}", so only the three version
  // numbers are substituted.
  return std::format("SchemaVersion {{ major: {}, minor: {}, patch: {} }}", version.major, version.minor,
                     version.patch);
}

std::string schema_ref_structured_text(const SchemaRef& schema) {
  // The id is passed through quoted, so quotes or other special characters in it show escaped in
  // the message.
  return std::format("SchemaRef {{ id: {}, version: {} }}", quoted(schema.id),
                     schema_version_structured_text(schema.version));
}

StructuredValue schema_structured_value(const SchemaRef& schema) {
  // The version is built as its own map and nested under "version", so the result is two levels
  // deep rather than one flat map.
  StructuredMap version;
  version.emplace("major", StructuredValue::unsigned_integer(schema.version.major));
  version.emplace("minor", StructuredValue::unsigned_integer(schema.version.minor));
  version.emplace("patch", StructuredValue::unsigned_integer(schema.version.patch));
  StructuredMap map;
  map.emplace("id", StructuredValue::text(schema.id));
  map.emplace("version", StructuredValue::map(std::move(version)));
  return StructuredValue::map(std::move(map));
}

}  // namespace lumivar
