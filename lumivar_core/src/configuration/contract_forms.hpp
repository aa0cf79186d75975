#pragma once
// Forms shared by the run-contract documents: how they show and hash a
// SchemaRef (the "id major.minor.patch" text of mismatch messages, the
// structured text of coordinate-policy messages, the schema map inside
// canonical values) and the empty-schema-ID check every document makes.

#include <string>
#include <string_view>

#include "lumivar_core/error/error.hpp"
#include "lumivar_core/value/byte_string.hpp"
#include "lumivar_core/value/json_value.hpp"
#include "lumivar_core/value/schema.hpp"
#include "lumivar_core/value/structured_value.hpp"

namespace lumivar {

// "<what> has an empty schema ID"
[[nodiscard]] std::string empty_schema_id_message(std::string_view what);

// The failure of check_schema_id.
[[nodiscard]] std::unexpected<Error> empty_schema_id_failure(std::string_view what);

// Fails with empty_schema_id_message(what) when the ID is empty after trimming.
[[nodiscard]] inline Result<void> check_schema_id(const SchemaRef& schema, std::string_view what) {
  if (schema_id_is_empty(schema.id)) return empty_schema_id_failure(what);
  return {};
}

// "<id> <major>.<minor>.<patch>", the id as it is: fills the "{} {}" pairs of
// schema mismatch messages.
[[nodiscard]] std::string schema_id_and_version(const SchemaRef& schema);

// "unsupported <what> schema <found>", with "; expected <expected>" after it
// when the supported schema is named.
[[nodiscard]] std::unexpected<Error> unsupported_schema_failure(std::string_view what, std::string_view found);
[[nodiscard]] std::unexpected<Error> unsupported_schema_failure(std::string_view what, std::string_view found,
                                                                std::string_view expected);

// SchemaVersion { major: 1, minor: 0, patch: 0 }
[[nodiscard]] std::string schema_version_structured_text(const SchemaVersion& version);

// SchemaRef { id: "<id>", version: SchemaVersion { major: 1, minor: 0, patch: 0 } }
[[nodiscard]] std::string schema_ref_structured_text(const SchemaRef& schema);

// {"id": Text, "version": {"major": Unsigned, "minor": Unsigned, "patch": Unsigned}}
[[nodiscard]] StructuredValue schema_structured_value(const SchemaRef& schema);

}  // namespace lumivar
