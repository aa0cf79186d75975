/*
 * Turns a JsonValue tree into JSON text, or into that text's length through a measuring writer
 * that builds no string. A tree the writer refuses, holding a non-finite float, yields a failure
 * instead.
 */
#include "lumivar_core/encoding/canonical_json.hpp"

namespace lumivar {

Result<std::string> canonical_json_bytes(const JsonValue& document) {
  JsonWriter writer(JsonStyle::canonical);
  if (!writer.write_value(document)) return fail(std::string(kNonFiniteCanonicalJsonMessage));
  return writer.take();
}

Result<std::uint64_t> canonical_json_size(const JsonValue& document) {
  JsonWriter writer = JsonWriter::measuring(JsonStyle::canonical);
  if (!writer.write_value(document)) return fail(std::string(kNonFiniteCanonicalJsonMessage));
  return writer.size();
}

Result<std::string> json_text(const JsonValue& document, JsonStyle style) {
  JsonWriter writer(style);
  if (!writer.write_value(document)) return fail("cannot write JSON text: non-finite float");
  return writer.take();
}

}  // namespace lumivar
