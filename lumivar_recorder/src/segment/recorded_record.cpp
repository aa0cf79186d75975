/*
 * Wraps one segment record as a pointer to the struct it came from plus that struct's canonical
 * JSON, copying neither. of_emission and of_capability_output create it. channel, variant_name and
 * sequence read off the variant; validate runs the variant's own check; logical_size measures the
 * tagged canonical JSON; write_cbor emits the tagged CBOR through record_cbor. The emission or
 * output pointed to has to stay alive for as long as the record is used.
 */
#include "lumivar_recorder/segment/recorded_record.hpp"

#include <string>

#include "lumivar_core/encoding/json_writer.hpp"
#include "lumivar_core/event/json_members.hpp"
#include "lumivar_core/event/normalized_event_json.hpp"
#include "lumivar_core/schedule/input_coordinate.hpp"
#include "lumivar_core/schedule/input_payload.hpp"
#include "lumivar_recorder/segment/record_cbor.hpp"

namespace lumivar::recorder {
namespace {

// Merges lambdas into one visitor. std::visit needs a case for each of the six alternatives, so a
// new variant does not compile until every visit handles it.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

// The schedule and application checks of an applied input: a sound
// coordinate and payload. Whether the input was declared is the producer's
// business; the record only has to be well formed.
Result<void> check_input_application(const InputApplication& application) {
  if (schema_id_is_empty(application.input_schema.id)) return fail("input application has an empty schema ID");
  // The failing Result is returned as is, so its message reaches the caller. The payload check
  // runs only after the coordinate passes.
  if (auto coordinate = check_input_coordinate(application.application_coordinate); !coordinate) return coordinate;
  return check_input_payload(application.payload);
}

}  // namespace

// The pointer goes into the emission's own storage and the JSON view into its payload text.
// Run-started, receipt and run-finished emissions have no segment channel and yield nothing.
std::optional<RecordedRecord> RecordedRecord::of_emission(const OwnedEmission& emission) {
  const std::string_view json = emission.payload_json();
  switch (emission.kind()) {
    case EmissionKind::Event: return RecordedRecord(&emission.get<NormalizedEvent>(), json);
    case EmissionKind::NativeEvidence: return RecordedRecord(&emission.get<NativeEvidenceRecord>(), json);
    case EmissionKind::InputValueEvidence: return RecordedRecord(&emission.get<InputApplication>(), json);
    case EmissionKind::Frame: return RecordedRecord(&emission.get<FrameArtifact>(), json);
    case EmissionKind::Snapshot: return RecordedRecord(&emission.get<SnapshotEnvelope>(), json);
    case EmissionKind::RunStarted:
    case EmissionKind::EvidenceReceipt:
    case EmissionKind::RunFinished: return std::nullopt;
  }
  // The switch has no default, so a new kind draws a compiler warning; this line is reached only
  // for a value outside the enumeration.
  fatal("emission kind out of range");
}

RecordedRecord RecordedRecord::of_capability_output(const CapabilityOutput& output) {
  // A capability output carries no JSON, so the view stays empty, and logical_size serialises this
  // variant itself instead of reading payload_json_.
  return RecordedRecord(&output, std::string_view());
}

// These names are the outer keys of both the CBOR record and the logical-size JSON, so renaming
// one changes stored bytes and sizes.
std::string_view RecordedRecord::variant_name() const {
  switch (channel()) {
    case RecorderChannel::NormalizedEvents: return "NormalizedEvent";
    case RecorderChannel::NativeEvidence: return "NativeEvidence";
    case RecorderChannel::InputValueEvidence: return "InputValueEvidence";
    case RecorderChannel::Frames: return "Frame";
    case RecorderChannel::Snapshots: return "Snapshot";
    case RecorderChannel::CapabilityOutputs: return "CapabilityOutput";
  }
  fatal("recorder channel out of range");
}

std::optional<std::uint64_t> RecordedRecord::sequence() const {
  return std::visit(Overloaded{
                        [](const NormalizedEvent* e) -> std::optional<std::uint64_t> { return e->sequence; },
                        [](const NativeEvidenceRecord* r) -> std::optional<std::uint64_t> { return r->sequence; },
                        [](const InputApplication*) -> std::optional<std::uint64_t> { return std::nullopt; },
                        [](const FrameArtifact* f) -> std::optional<std::uint64_t> { return f->sequence; },
                        [](const SnapshotEnvelope* s) -> std::optional<std::uint64_t> { return s->sequence; },
                        [](const CapabilityOutput*) -> std::optional<std::uint64_t> { return std::nullopt; },
                    },
                    payload_);
}

Result<void> RecordedRecord::validate() const {
  // Normalized events pass unconditionally.
  return std::visit(Overloaded{
                        [](const NormalizedEvent*) -> Result<void> { return {}; },
                        [](const NativeEvidenceRecord* r) { return check_native_evidence_record(*r); },
                        [](const InputApplication* a) { return check_input_application(*a); },
                        [](const FrameArtifact* f) { return validate_frame_artifact(*f); },
                        [](const SnapshotEnvelope* s) { return validate_snapshot_envelope(*s); },
                        [](const CapabilityOutput*) -> Result<void> {
                          // The recorded output_schema is built from the
                          // output's own schema, so its ID is the capability ID.
                          return {};
                        },
                    },
                    payload_);
}

Result<std::uint64_t> RecordedRecord::logical_size() const {
  // get_if yields a pointer to the stored pointer, hence the double indirection below.
  if (const auto* const* output = std::get_if<const CapabilityOutput*>(&payload_)) {
    JsonWriter writer(JsonStyle::canonical);
    writer.begin_object();
    writer.key("CapabilityOutput");
    writer.begin_object();
    writer.key("capability_id");
    writer.write_string((*output)->schema.id);
    writer.key("output_schema");
    write_schema_ref(writer, SchemaRef{(*output)->schema.id, (*output)->schema.version});
    writer.key("payload");
    // A refused value becomes a failure, and no size is reported for that output.
    if (!writer.write_value((*output)->value)) return fail(std::string(kNonFiniteCanonicalJsonMessage));
    writer.end_object();
    writer.end_object();
    return writer.size();
  }
  // {"<name>":<payload JSON>}: the name needs no escaping.
  return variant_name().size() + 5 + payload_json_.size();
}

// This is a definite one-entry map: the name, then the record. The qualified recorder::write_cbor
// is needed because inside this member the unqualified name would find the member itself. The
// generic lambda picks the free overload by the pointed-to type.
void RecordedRecord::write_cbor(CborWriter& writer) const {
  writer.begin_map(1);
  writer.write_text(variant_name());
  std::visit([&](const auto* record) { recorder::write_cbor(writer, *record); }, payload_);
}

}  // namespace lumivar::recorder
