/*
 * Parses JSON records into schema versions and references, structured values, typed values,
 * content digests and artifact identities, each reader pulling its tokens from one shared
 * JsonReader in input order. Object readers pass a table of field names and a callback that
 * receives the index into that table of the field being read, so each branch of the callback
 * matches one table entry. Variants are read the same way, with an index into a variant table.
 * Every failure travels back as an unexpected Result. The "_into" forms fill a caller's object,
 * and the others build one through read_returning or a local default.
 */
#include "lumivar_core/json/record_readers.hpp"

#include <array>
#include <string>
#include <string_view>
#include <utility>

namespace lumivar {

namespace {

// Moves a successful result into `out`; hands an error on unchanged.
template <class T>
Result<void> assign(Result<T>&& result, T& out) {
  // On failure the error is moved out and `out` keeps whatever it held before.
  if (!result) return std::unexpected(std::move(result.error()));
  out = std::move(*result);
  return {};
}

}  // namespace

Result<void> read_schema_version_into(JsonReader& reader, SchemaVersion& version) {
  static constexpr FieldSpec kFields[] = {{"major"}, {"minor"}, {"patch"}};
  // The callback fills `version` in place; the default branch takes index 2, the last entry of the
  // three-name table.
  return reader.read_object("struct SchemaVersion", kFields, [&](std::size_t field) -> Result<void> {
    switch (field) {
      case 0: return reader.read_u16_into(version.major);
      case 1: return reader.read_u16_into(version.minor);
      default: return reader.read_u16_into(version.patch);
    }
  });
}

Result<SchemaVersion> read_schema_version(JsonReader& reader) {
  return read_returning<SchemaVersion>(reader, read_schema_version_into);
}

Result<void> read_schema_ref_into(JsonReader& reader, SchemaRef& schema) {
  static constexpr FieldSpec kFields[] = {{"id"}, {"version"}};
  return reader.read_object("struct SchemaRef", kFields, [&](std::size_t field) -> Result<void> {
    if (field == 0) return reader.read_string_into(schema.id);
    // Index 1 reads a nested version object from the same reader straight into schema.version.
    return read_schema_version_into(reader, schema.version);
  });
}

Result<SchemaRef> read_schema_ref(JsonReader& reader) {
  return read_returning<SchemaRef>(reader, read_schema_ref_into);
}

Result<ByteString> read_byte_string(JsonReader& reader) {
  ByteString bytes;
  // Each element must read as a u8 and is appended in order, so an empty JSON array yields an
  // empty ByteString.
  auto count = reader.read_array("a sequence", [&](std::size_t) -> Result<void> {
    auto byte = reader.read_u8();
    if (!byte) return std::unexpected(std::move(byte.error()));
    bytes.push_back(*byte);
    return {};
  });
  // The element count itself is discarded; only its error matters here.
  if (!count) return std::unexpected(std::move(count.error()));
  return bytes;
}

Result<StructuredValue> read_structured_value(JsonReader& reader) {
  return read_returning<StructuredValue>(reader, read_structured_value_into);
}

Result<void> read_structured_value_into(JsonReader& reader, StructuredValue& value) {
  // In StructuredKind order, so the index is the kind.
  static constexpr VariantSpec kVariants[] = {
      {"Null", false}, {"Bool", true},  {"Unsigned", true}, {"Signed", true}, {"Float", true},
      {"Text", true},  {"Bytes", true}, {"Array", true},    {"Map", true},
  };
  return reader.read_variant("enum StructuredValue", kVariants, [&](std::size_t index) -> Result<void> {
    // The cast is valid only while kVariants lists names in StructuredKind order.
    switch (static_cast<StructuredKind>(index)) {
      // Null is the only variant flagged false in the table, and this branch reads no payload.
      case StructuredKind::Null: value = StructuredValue::null(); return {};
      case StructuredKind::Bool: {
        auto b = reader.read_bool();
        if (!b) return std::unexpected(std::move(b.error()));
        value = StructuredValue::boolean(*b);
        return {};
      }
      case StructuredKind::Unsigned: {
        auto u = reader.read_u64();
        if (!u) return std::unexpected(std::move(u.error()));
        value = StructuredValue::unsigned_integer(*u);
        return {};
      }
      case StructuredKind::Signed: {
        auto i = reader.read_i64();
        if (!i) return std::unexpected(std::move(i.error()));
        value = StructuredValue::signed_integer(*i);
        return {};
      }
      case StructuredKind::Float: {
        auto f = reader.read_f64();
        if (!f) return std::unexpected(std::move(f.error()));
        value = StructuredValue::floating(*f);
        return {};
      }
      case StructuredKind::Text: {
        auto s = reader.read_string();
        if (!s) return std::unexpected(std::move(s.error()));
        value = StructuredValue::text(std::move(*s));
        return {};
      }
      case StructuredKind::Bytes: {
        // Bytes reuse the plain u8 array reader above, so a byte outside 0..255 fails through
        // read_u8.
        auto b = read_byte_string(reader);
        if (!b) return std::unexpected(std::move(b.error()));
        value = StructuredValue::bytes(std::move(*b));
        return {};
      }
      case StructuredKind::Array: {
        StructuredArray array;
        // Each element is itself a full structured value, so arrays and maps nest as deep as the
        // input does.
        auto count = reader.read_array("a sequence", [&](std::size_t) -> Result<void> {
          auto element = read_structured_value(reader);
          if (!element) return std::unexpected(std::move(element.error()));
          array.push_back(std::move(*element));
          return {};
        });
        if (!count) return std::unexpected(std::move(count.error()));
        value = StructuredValue::array(std::move(array));
        return {};
      }
      case StructuredKind::Map: {
        StructuredMap map;
        auto entries = reader.read_map("a map", [&](std::string_view key_view) -> Result<void> {
          std::string key(key_view);  // the view does not outlive the next read
          auto entry = read_structured_value(reader);
          if (!entry) return std::unexpected(std::move(entry.error()));
          map.emplace(std::move(key), std::move(*entry));  // read_map refuses a repeated key
          return {};
        });
        // Already a Result<void>, so a failed map read is returned as is without rewrapping.
        if (!entries) return entries;
        value = StructuredValue::map(std::move(map));
        return {};
      }
    }
    // Reached only if the index names no StructuredKind enumerator.
    fatal("structured value variant out of range");
  });
}

Result<TypedStructuredValue> read_typed_structured_value(JsonReader& reader) {
  static constexpr FieldSpec kFields[] = {{"schema"}, {"value"}};
  TypedStructuredValue typed;
  auto done = reader.read_object("struct TypedStructuredValue", kFields, [&](std::size_t field) -> Result<void> {
    // assign leaves typed.schema untouched if the nested read fails; the whole object then fails
    // anyway.
    if (field == 0) return assign(read_schema_ref(reader), typed.schema);
    return assign(read_structured_value(reader), typed.value);
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return typed;
}

Result<ContentDigest> read_content_digest(JsonReader& reader) {
  static constexpr FieldSpec kFields[] = {{"algorithm"}, {"value"}};
  static constexpr std::string_view kAlgorithms[] = {"sha256"};
  static constexpr std::string_view kLength = "an array of length 32";
  ContentDigest digest;
  auto done = reader.read_object("struct ContentDigest", kFields, [&](std::size_t field) -> Result<void> {
    if (field == 0) {
      // The table holds only "sha256", so any successful read can only mean that algorithm.
      auto algorithm = reader.read_enum("enum DigestAlgorithm", kAlgorithms);
      if (!algorithm) return std::unexpected(std::move(algorithm.error()));
      digest.algorithm = DigestAlgorithm::sha256;
      return {};
    }
    // For example, 33 elements fill indices 0..31 and skip the 33rd, then a count of 33 fails the
    // length check below.
    auto count = reader.read_array(kLength, [&](std::size_t index) -> Result<void> {
      // Elements past the 32nd are only checked for syntax: the length error
      // follows at the closing bracket.
      if (index >= digest.value.size()) return reader.skip_value();
      return reader.read_u8_into(digest.value[index]);
    });
    if (!count) return std::unexpected(std::move(count.error()));
    // A short array fails here as well: 31 elements give a count of 31 against a size of 32, and
    // the error names the expected length.
    if (*count != digest.value.size()) return std::unexpected(reader.invalid_length(*count, kLength));
    return {};
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return digest;
}

Result<ArtifactIdentity> read_artifact_identity(JsonReader& reader) {
  static constexpr FieldSpec kFields[] = {{"byte_len"}, {"digest"}};
  ArtifactIdentity identity;
  auto done = reader.read_object("struct ArtifactIdentity", kFields, [&](std::size_t field) -> Result<void> {
    // byte_len is read as an unsigned 64-bit value directly into the identity.
    if (field == 0) return reader.read_u64_into(identity.byte_len);
    // The digest object is parsed with its own field table and moved in only when it succeeds.
    return assign(read_content_digest(reader), identity.digest);
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return identity;
}

}  // namespace lumivar
