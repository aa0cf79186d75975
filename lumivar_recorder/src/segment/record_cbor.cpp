/*
 * Encodes recorder records as CBOR through a CborWriter, with one public write_cbor overload per
 * record type and private helpers for the nested parts. Every map is opened with begin_map(n) and
 * must then receive exactly n key/value pairs, so each announced count and the writes after it
 * have to change together. Absent optional members are written as CBOR null rather than left out,
 * which keeps each map's size fixed. JSON values and structured values are encoded recursively,
 * and the two encode a ByteString differently.
 */
#include "lumivar_recorder/segment/record_cbor.hpp"

#include <optional>
#include <string>
#include <variant>

namespace lumivar::recorder {
namespace {

// Merges several lambdas into one visitor, so std::visit can pick the lambda whose parameter
// matches the active variant alternative.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

// An absent value is written as CBOR null, never skipped, so the enclosing map's pair count still
// holds.
void write_optional_u64(CborWriter& writer, const std::optional<std::uint64_t>& value) {
  if (value) writer.write_unsigned(*value);
  else writer.write_null();
}

void write_optional_text(CborWriter& writer, const std::optional<std::string>& text) {
  if (text) writer.write_text(*text);
  else writer.write_null();
}

void write_optional_json(CborWriter& writer, const std::optional<JsonValue>& value) {
  if (value) write_cbor(writer, *value);
  else writer.write_null();
}

// A fixed member as its name, the extension member as {"extension": text}.
template <class Tag, Tag ExtensionTag>
void write_extensible(CborWriter& writer, const ExtensibleEnum<Tag, ExtensionTag>& value) {
  // Example: an extension holding the text "x" becomes the one-pair map {"extension":"x"}. A fixed
  // tag becomes just its spelling as text.
  if (value.is_extension()) {
    writer.begin_map(1);
    writer.write_text("extension");
    writer.write_text(value.extension);
  } else {
    writer.write_text(spelling(value.tag));
  }
}

// Has the same shape as write_extensible but takes the spelling from event_kind_spelling.
void write_event_kind(CborWriter& writer, const EventKind& kind) {
  if (kind.is_extension()) {
    writer.begin_map(1);
    writer.write_text("extension");
    writer.write_text(kind.extension);
  } else {
    writer.write_text(event_kind_spelling(kind.tag));
  }
}

void write_address(CborWriter& writer, const std::optional<SpaceAddress>& address) {
  if (!address) {
    writer.write_null();
    return;
  }
  // Two pairs, space then value, matching the count announced.
  writer.begin_map(2);
  writer.write_text("space");
  writer.write_text(address->space);
  writer.write_text("value");
  writer.write_unsigned(address->value);
}

void write_encoded_value(CborWriter& writer, const std::optional<EncodedValue>& value) {
  if (!value) {
    writer.write_null();
    return;
  }
  // bytes is always written. decoded may be null, but its key is still present.
  writer.begin_map(3);
  writer.write_text("encoding");
  writer.write_text(value->encoding);
  writer.write_text("bytes");
  writer.write_byte_array(value->bytes);
  writer.write_text("decoded");
  write_optional_text(writer, value->decoded);
}

void write_location(CborWriter& writer, const StateLocation& location) {
  // Four pairs. width_bits is written inline as an unsigned value or null.
  writer.begin_map(4);
  writer.write_text("space");
  write_extensible(writer, location.space);
  writer.write_text("name");
  write_optional_text(writer, location.name);
  writer.write_text("address");
  write_address(writer, location.address);
  writer.write_text("width_bits");
  if (location.width_bits) writer.write_unsigned(*location.width_bits);
  else writer.write_null();
}

void write_read(CborWriter& writer, const StateRead& read) {
  writer.begin_map(2);
  writer.write_text("location");
  write_location(writer, read.location);
  writer.write_text("value");
  write_optional_json(writer, read.value);
}

void write_write(CborWriter& writer, const StateWrite& write) {
  writer.begin_map(3);
  writer.write_text("location");
  write_location(writer, write.location);
  writer.write_text("before");
  write_optional_json(writer, write.before);
  writer.write_text("after");
  write_optional_json(writer, write.after);
}

void write_control_flow(CborWriter& writer, const std::optional<ControlFlow>& flow) {
  if (!flow) {
    writer.write_null();
    return;
  }
  // Four pairs. Either address may be null, and taken is always written.
  writer.begin_map(4);
  writer.write_text("kind");
  writer.write_text(spelling(flow->kind));
  writer.write_text("from");
  write_address(writer, flow->from);
  writer.write_text("to");
  write_address(writer, flow->to);
  writer.write_text("taken");
  writer.write_bool(flow->taken);
}

void write_io(CborWriter& writer, const IoEvent& io) {
  // Four pairs. value goes through the write_cbor overload for its type.
  writer.begin_map(4);
  writer.write_text("port");
  writer.write_text(io.port);
  writer.write_text("direction");
  writer.write_text(spelling(io.direction));
  writer.write_text("channel");
  write_extensible(writer, io.channel);
  writer.write_text("value");
  write_cbor(writer, io.value);
}

void write_trap(CborWriter& writer, const std::optional<TrapInfo>& trap) {
  if (!trap) {
    writer.write_null();
    return;
  }
  // Three pairs, all always present once a trap exists.
  writer.begin_map(3);
  writer.write_text("code");
  writer.write_text(trap->code);
  writer.write_text("message");
  writer.write_text(trap->message);
  writer.write_text("fatal");
  writer.write_bool(trap->fatal);
}

void write_cause(CborWriter& writer, const Cause& cause) {
  // Three pairs. evidence may be null, but source_sequence and relation are always written.
  writer.begin_map(3);
  writer.write_text("source_sequence");
  writer.write_unsigned(cause.source_sequence);
  writer.write_text("relation");
  write_extensible(writer, cause.relation);
  writer.write_text("evidence");
  write_optional_text(writer, cause.evidence);
}

template <class T, class F>
void write_list(CborWriter& writer, const std::vector<T>& list, F write_one) {
  // The array length is list.size(), so write_one must write exactly one CBOR item per element.
  writer.begin_array(list.size());
  for (const T& element : list) write_one(writer, element);
}

void write_input_source(CborWriter& writer, const InputSource& source) {
  writer.begin_map(2);
  writer.write_text("kind");
  // The key after "kind" depends on the source. Example: a scheduled source with id 3 gives
  // {"kind":"scheduled","ordinal":3}, and any other kind gives {"kind":"live","instance_id":3}.
  if (source.kind == InputSourceKind::Scheduled) {
    writer.write_text("scheduled");
    writer.write_text("ordinal");
  } else {
    writer.write_text("live");
    writer.write_text("instance_id");
  }
  writer.write_unsigned(source.id);
}

// Adjacently tagged: {"kind": "frame", "value": {"frame": 12}}.
void write_coordinate(CborWriter& writer, const InputCoordinate& coordinate) {
  writer.begin_map(2);
  writer.write_text("kind");
  writer.write_text(coordinate_kind_text(coordinate));
  writer.write_text("value");
  // Writes a one-pair map. For example, frame 12 gives {"frame":12}.
  auto counter = [&](std::string_view name, std::uint64_t value) {
    writer.begin_map(1);
    writer.write_text(name);
    writer.write_unsigned(value);
  };
  std::visit(Overloaded{
                 [&](const FrameCoordinate& c) { counter("frame", c.frame); },
                 [&](const StepCoordinate& c) { counter("step", c.step); },
                 [&](const CycleCoordinate& c) { counter("cycle", c.cycle); },
                 [&](const TickCoordinate& c) { counter("tick", c.tick); },
                 [&](const BundleDefinedCoordinate& c) {
                   // A bundle-defined coordinate has no single counter, so its value is a two-pair
                   // map of schema and value.
                   writer.begin_map(2);
                   writer.write_text("schema");
                   write_cbor(writer, c.schema);
                   writer.write_text("value");
                   write_cbor(writer, c.value);
                 },
             },
             coordinate.value);
}

}  // namespace

// Integers keep their signedness: uint64 goes through write_unsigned and int64 through
// write_signed.
void write_cbor(CborWriter& writer, const JsonValue& value) {
  std::visit(Overloaded{
                 [&](std::nullptr_t) { writer.write_null(); },
                 [&](bool b) { writer.write_bool(b); },
                 [&](std::uint64_t u) { writer.write_unsigned(u); },
                 [&](std::int64_t i) { writer.write_signed(i); },
                 [&](double d) { writer.write_float(d); },
                 [&](const std::string& text) { writer.write_text(text); },
                 [&](const JsonArray& array) {
                   writer.begin_array(array.size());
                   for (const JsonValue& element : array) write_cbor(writer, element);
                 },
                 [&](const JsonObject& object) {
                   // The map size is object.size(), and members are written in the object's
                   // iteration order.
                   writer.begin_map(object.size());
                   for (const auto& [name, member] : object) {
                     writer.write_text(name);
                     write_cbor(writer, member);
                   }
                 },
                 // As the array of integers it stands for, not a CBOR byte string.
                 [&](const ByteString& bytes) {
                   // Example: bytes {1, 2} become the array [1, 2] of unsigned integers.
                   writer.begin_array(bytes.size());
                   for (const std::uint8_t byte : bytes) writer.write_unsigned(byte);
                 },
             },
             value.value);
}

// A structured value is tagged with its kind name. A null value is just the Null kind's name as
// text. Any other value is a one-pair map from its kind name to its payload.
void write_cbor(CborWriter& writer, const StructuredValue& value) {
  if (value.is_null()) {
    writer.write_text(structured_kind_name(StructuredKind::Null));
    return;
  }
  writer.begin_map(1);
  writer.write_text(structured_kind_name(value.kind()));
  std::visit(Overloaded{
                 [&](std::monostate) {},
                 [&](bool b) { writer.write_bool(b); },
                 [&](std::uint64_t u) { writer.write_unsigned(u); },
                 [&](std::int64_t i) { writer.write_signed(i); },
                 [&](double d) { writer.write_float(d); },
                 [&](const std::string& text) { writer.write_text(text); },
                 [&](const ByteString& bytes) { writer.write_byte_array(bytes); },
                 [&](const StructuredArray& array) {
                   writer.begin_array(array.size());
                   for (const StructuredValue& element : array) write_cbor(writer, element);
                 },
                 [&](const StructuredMap& map) {
                   writer.begin_map(map.size());
                   for (const auto& [name, member] : map) {
                     writer.write_text(name);
                     write_cbor(writer, member);
                   }
                 },
             },
             value.value);
}

void write_cbor(CborWriter& writer, const SchemaVersion& version) {
  // Always three pairs, in the order major, minor, patch.
  writer.begin_map(3);
  writer.write_text("major");
  writer.write_unsigned(version.major);
  writer.write_text("minor");
  writer.write_unsigned(version.minor);
  writer.write_text("patch");
  writer.write_unsigned(version.patch);
}

void write_cbor(CborWriter& writer, const SchemaRef& schema) {
  writer.begin_map(2);
  writer.write_text("id");
  writer.write_text(schema.id);
  writer.write_text("version");
  write_cbor(writer, schema.version);
}

void write_cbor(CborWriter& writer, const NormalizedEvent& event) {
  // Eighteen pairs, from schema_version through extensions. Adding or removing a key here means
  // changing this count.
  writer.begin_map(18);
  writer.write_text("schema_version");
  write_cbor(writer, event.schema_version);
  writer.write_text("arch");
  writer.write_text(event.arch);
  writer.write_text("machine_version");
  writer.write_text(event.machine_version);
  writer.write_text("run_id");
  writer.write_text(event.run_id);
  writer.write_text("sequence");
  writer.write_unsigned(event.sequence);
  writer.write_text("step");
  writer.write_unsigned(event.step);
  writer.write_text("cycle_or_tick");
  write_optional_u64(writer, event.cycle_or_tick);
  writer.write_text("frame");
  write_optional_u64(writer, event.frame);
  writer.write_text("pc");
  write_address(writer, event.pc);
  writer.write_text("instruction");
  write_encoded_value(writer, event.instruction);
  writer.write_text("kind");
  write_event_kind(writer, event.kind);
  writer.write_text("reads");
  write_list(writer, event.reads, write_read);
  writer.write_text("writes");
  write_list(writer, event.writes, write_write);
  writer.write_text("control_flow");
  write_control_flow(writer, event.control_flow);
  writer.write_text("io");
  write_list(writer, event.io, write_io);
  writer.write_text("trap");
  write_trap(writer, event.trap);
  writer.write_text("causes");
  write_list(writer, event.causes, write_cause);
  writer.write_text("extensions");
  // Sized by extensions.size(), with each value written through the JSON value encoder.
  writer.begin_map(event.extensions.size());
  for (const auto& [name, value] : event.extensions) {
    writer.write_text(name);
    write_cbor(writer, value);
  }
}

void write_cbor(CborWriter& writer, const NativeEvidenceRecord& record) {
  // Seven pairs. The last, native_event, is itself a three-pair map of schema, kind and payload.
  writer.begin_map(7);
  writer.write_text("schema");
  write_cbor(writer, record.schema);
  writer.write_text("run_id");
  writer.write_text(record.run_id);
  writer.write_text("machine_id");
  writer.write_text(record.machine_id);
  writer.write_text("machine_version");
  writer.write_text(record.machine_version);
  writer.write_text("sequence");
  writer.write_unsigned(record.sequence);
  writer.write_text("step");
  writer.write_unsigned(record.step);
  writer.write_text("native_event");
  writer.begin_map(3);
  writer.write_text("schema");
  write_cbor(writer, record.native_event.schema);
  writer.write_text("kind");
  writer.write_text(record.native_event.kind);
  writer.write_text("payload");
  write_cbor(writer, record.native_event.payload);
}

void write_cbor(CborWriter& writer, const InputApplication& application) {
  // Five pairs. The payload is a nested two-pair map of schema and value.
  writer.begin_map(5);
  writer.write_text("input_id");
  writer.write_text(application.input_id);
  writer.write_text("input_schema");
  write_cbor(writer, application.input_schema);
  writer.write_text("source");
  write_input_source(writer, application.source);
  writer.write_text("application_coordinate");
  write_coordinate(writer, application.application_coordinate);
  writer.write_text("payload");
  writer.begin_map(2);
  writer.write_text("schema");
  write_cbor(writer, application.payload.schema);
  writer.write_text("value");
  write_cbor(writer, application.payload.value);
}

void write_cbor(CborWriter& writer, const FrameArtifact& artifact) {
  // Nine pairs, the last being the externally tagged evidence map.
  writer.begin_map(9);
  writer.write_text("schema");
  write_cbor(writer, artifact.schema);
  writer.write_text("representation_schema");
  write_cbor(writer, artifact.representation_schema);
  writer.write_text("run_id");
  writer.write_text(artifact.run_id);
  writer.write_text("machine_id");
  writer.write_text(artifact.machine_id);
  writer.write_text("machine_version");
  writer.write_text(artifact.machine_version);
  writer.write_text("sequence");
  writer.write_unsigned(artifact.sequence);
  writer.write_text("step");
  writer.write_unsigned(artifact.step);
  writer.write_text("frame");
  writer.write_unsigned(artifact.frame);
  writer.write_text("evidence");
  // Externally tagged: {"fingerprint": {"bytes": [...]}} or {"full": {...}}.
  writer.begin_map(1);
  // The outer key is the evidence kind's spelling. Both kinds share the same inner {"bytes": ...}
  // shape.
  writer.write_text(spelling(artifact.evidence.kind));
  writer.begin_map(1);
  writer.write_text("bytes");
  writer.write_byte_array(artifact.evidence.bytes);
}

void write_cbor(CborWriter& writer, const SnapshotEnvelope& envelope) {
  // Ten pairs. byte_len, digest and bytes are written as the envelope holds them, and this encoder
  // computes neither byte_len nor digest.
  writer.begin_map(10);
  writer.write_text("schema");
  write_cbor(writer, envelope.schema);
  writer.write_text("state_schema");
  write_cbor(writer, envelope.state_schema);
  writer.write_text("run_id");
  writer.write_text(envelope.run_id);
  writer.write_text("arch");
  writer.write_text(envelope.arch);
  writer.write_text("machine_version");
  writer.write_text(envelope.machine_version);
  writer.write_text("sequence");
  writer.write_unsigned(envelope.sequence);
  writer.write_text("step");
  writer.write_unsigned(envelope.step);
  writer.write_text("byte_len");
  writer.write_unsigned(envelope.byte_len);
  writer.write_text("digest");
  writer.write_byte_array(envelope.digest);
  writer.write_text("bytes");
  writer.write_byte_array(envelope.bytes);
}

void write_cbor(CborWriter& writer, const CapabilityOutput& output) {
  // capability_id and output_schema.id are both taken from output.schema.id, so the two always
  // match.
  writer.begin_map(3);
  writer.write_text("capability_id");
  writer.write_text(output.schema.id);
  writer.write_text("output_schema");
  writer.begin_map(2);
  writer.write_text("id");
  writer.write_text(output.schema.id);
  writer.write_text("version");
  write_cbor(writer, output.schema.version);
  writer.write_text("payload");
  write_cbor(writer, output.value);
}

}  // namespace lumivar::recorder
