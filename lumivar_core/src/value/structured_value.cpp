/*
 * Converts StructuredValue to and from JsonValue trees. to_json visits the variant and wraps each
 * payload in a one-key object named by structured_kind_name, except Null, which becomes the bare
 * string "Null"; arrays and maps recurse. structured_value_from_json goes the other way over plain
 * JSON, dispatching on the JsonValue variant index and stopping at the first non-finite float
 * anywhere in the tree.
 */
#include "lumivar_core/value/structured_value.hpp"

#include <cmath>

namespace lumivar {

std::string_view structured_kind_name(StructuredKind kind) {
  switch (kind) {
    case StructuredKind::Null: return "Null";
    case StructuredKind::Bool: return "Bool";
    case StructuredKind::Unsigned: return "Unsigned";
    case StructuredKind::Signed: return "Signed";
    case StructuredKind::Float: return "Float";
    case StructuredKind::Text: return "Text";
    case StructuredKind::Bytes: return "Bytes";
    case StructuredKind::Array: return "Array";
    case StructuredKind::Map: return "Map";
  }
  // Reached only for a value outside the nine enumerators, such as one cast from an out-of-range
  // integer.
  fatal("structured value kind out of range");
}

namespace {

JsonValue tagged(StructuredKind kind, JsonValue payload) {
  JsonObject object;
  object.emplace(std::string(structured_kind_name(kind)), std::move(payload));
  return JsonValue(std::move(object));
}

struct ToJson {
  JsonValue operator()(std::monostate) const { return JsonValue("Null"); }
  JsonValue operator()(bool b) const { return tagged(StructuredKind::Bool, b); }
  JsonValue operator()(std::uint64_t u) const { return tagged(StructuredKind::Unsigned, u); }
  // JsonValue(std::int64_t) stores Signed 4 as std::uint64_t 4, so only the "Signed" key keeps it
  // apart from Unsigned 4.
  JsonValue operator()(std::int64_t i) const { return tagged(StructuredKind::Signed, i); }
  JsonValue operator()(double d) const { return tagged(StructuredKind::Float, d); }
  JsonValue operator()(const std::string& s) const { return tagged(StructuredKind::Text, s); }
  // Bytes are expanded to one integer node per byte, not kept as a JsonValue byte array.
  JsonValue operator()(const ByteString& b) const { return tagged(StructuredKind::Bytes, bytes_to_json(b)); }
  JsonValue operator()(const StructuredArray& a) const {
    JsonArray array;
    array.reserve(a.size());
    for (const StructuredValue& element : a) array.push_back(to_json(element));
    return tagged(StructuredKind::Array, std::move(array));
  }
  JsonValue operator()(const StructuredMap& m) const {
    JsonObject object;
    // Both maps order keys with std::less<>, so each key lands after the last one and the end hint
    // always holds.
    for (const auto& [key, element] : m) object.emplace_hint(object.end(), key, to_json(element));
    return tagged(StructuredKind::Map, std::move(object));
  }
};

}  // namespace

JsonValue to_json(const StructuredValue& value) { return std::visit(ToJson{}, value.value); }

Result<StructuredValue> structured_value_from_json(const JsonValue& json) {
  // Case numbers follow JsonValue::Variant, not StructuredKind: 6 here is a JSON array, while
  // StructuredKind 6 is Bytes.
  switch (json.value.index()) {
    case 0: return StructuredValue::null();
    case 1: return StructuredValue::boolean(json.as<bool>());
    case 2: return StructuredValue::unsigned_integer(json.as<std::uint64_t>());
    case 3: return StructuredValue::signed_integer(json.as<std::int64_t>());
    case 4: {
      double d = json.as<double>();
      if (!std::isfinite(d)) return fail("configuration defaults reject non-finite floats");
      return StructuredValue::floating(d);
    }
    case 5: return StructuredValue::text(json.as<std::string>());
    case 6: {
      const JsonArray& source = json.as<JsonArray>();
      StructuredArray array;
      array.reserve(source.size());
      for (const JsonValue& element : source) {
        Result<StructuredValue> converted = structured_value_from_json(element);
        // The first failing element's error is returned unchanged, so a NaN deep inside reports
        // the same message as one at the top.
        if (!converted) return std::unexpected(std::move(converted.error()));
        array.push_back(std::move(*converted));
      }
      return StructuredValue::array(std::move(array));
    }
    case 7: {
      StructuredMap map;
      for (const auto& [key, element] : json.as<JsonObject>()) {
        Result<StructuredValue> converted = structured_value_from_json(element);
        if (!converted) return std::unexpected(std::move(converted.error()));
        map.emplace_hint(map.end(), key, std::move(*converted));
      }
      return StructuredValue::map(std::move(map));
    }
    case 8: {
      // As the array of integers it stands for.
      StructuredArray array;
      // A byte array comes back as an Array of Unsigned, the integer array it compares equal to,
      // so this function never yields Bytes.
      array.reserve(json.as<ByteString>().size());
      for (const std::uint8_t byte : json.as<ByteString>()) array.push_back(StructuredValue::unsigned_integer(byte));
      return StructuredValue::array(std::move(array));
    }
  }
  // Only a valueless variant gets here, since its index() is std::variant_npos.
  fatal("JSON value kind out of range");
}

}  // namespace lumivar
