/*
 * Makes OwnedEmission values and answers questions about them. Each factory renders its payload's
 * canonical JSON once and builds the emission in place inside its Result through the private Key.
 * The exception is run_started, whose text waits until payload_json first asks for it. spelling
 * and emission_channel map each kind to its record name and budget channel, and a value outside
 * the enum is fatal. logical_bytes, record_json, record_json_size and write_record use the stored
 * text to size or wrap the payload as {"kind":...,"record":...}. record_json_size sizes a
 * run-started record without writing its deferred text.
 */
#include "lumivar_core/emission/owned_emission.hpp"

#include <utility>

#include "lumivar_core/emission/run_started_size.hpp"

namespace lumivar {

namespace {

// These are the wrapping pieces of record_json. Their 9 and 11 bytes, plus the spelling and 1 for
// the closing brace, make the overhead that record_json_size adds. For "frame" that is 9 + 5 + 11
// + 1 = 26 bytes beyond the payload.
constexpr std::string_view kRecordPrefix = "{\"kind\":\"";
constexpr std::string_view kRecordMiddle = "\",\"record\":";

// Turns the writer's false return into the non-finite-float failure. take is not reached then, so
// the partial text is dropped with the writer.
Result<std::string> finished_text(JsonWriter& writer, bool written) {
  if (!written) return fail(std::string(kNonFiniteCanonicalJsonMessage));
  return writer.take();
}

// A record whose JSON is written from a generic tree.
Result<std::string> tree_text(const JsonValue& tree) {
  JsonWriter writer(JsonStyle::canonical);
  return finished_text(writer, writer.write_value(tree));
}

}  // namespace

std::string_view spelling(EmissionKind kind) {
  switch (kind) {
    case EmissionKind::RunStarted: return "run_started";
    case EmissionKind::Event: return "event";
    case EmissionKind::NativeEvidence: return "native_evidence";
    case EmissionKind::InputValueEvidence: return "input_value_evidence";
    case EmissionKind::Frame: return "frame";
    case EmissionKind::Snapshot: return "snapshot";
    case EmissionKind::EvidenceReceipt: return "evidence_receipt";
    case EmissionKind::RunFinished: return "run_finished";
  }
  // Reached only when the stored value is none of the eight enumerators, for example one cast from
  // an arbitrary byte.
  fatal("emission kind out of range");
}

std::optional<EvidenceChannel> emission_channel(EmissionKind kind) {
  switch (kind) {
    // Both envelope records, run-started and run-finished, share the Envelope channel.
    case EmissionKind::RunStarted: return EvidenceChannel::Envelope;
    case EmissionKind::Event: return EvidenceChannel::NormalizedEvents;
    case EmissionKind::NativeEvidence: return EvidenceChannel::NativeEvidence;
    case EmissionKind::InputValueEvidence: return EvidenceChannel::InputValueEvidence;
    case EmissionKind::Frame: return EvidenceChannel::Frames;
    case EmissionKind::Snapshot: return EvidenceChannel::Snapshots;
    // With no channel, the receipt is charged to no budget.
    case EmissionKind::EvidenceReceipt: return std::nullopt;
    case EmissionKind::RunFinished: return EvidenceChannel::Envelope;
  }
  fatal("emission kind out of range");
}

Result<OwnedEmission> OwnedEmission::run_started(RunStartedRecord record) {
  // No JSON is written here, so this factory cannot fail. The key-only constructor marks the text
  // as deferred.
  return Result<OwnedEmission>(std::in_place, Key(), std::move(record));
}

namespace {

void write_run_started_text(JsonWriter& writer, const RunStartedRecord& record) {
  if (!write_run_started_record(writer, record)) {
    // This is fatal rather than an error because the text is written after run_started has already
    // returned success, and payload_json has no way to fail.
    fatal("run-started record holds a non-finite float; its request never passed the execution-request checks");
  }
}

}  // namespace

// Callable from const methods because json_ and json_deferred_ are mutable. Clearing the flag
// makes every later payload_json return the stored text without writing again.
void OwnedEmission::write_deferred_json() const {
  JsonWriter writer(JsonStyle::canonical);
  write_run_started_text(writer, get<RunStartedRecord>());
  json_ = writer.take();
  json_deferred_ = false;
}

Result<OwnedEmission> OwnedEmission::event(NormalizedEvent&& event) {
  // The event is encoded before it is moved into the emission. The encoder also reports where
  // run_id sits in the text, which is kept for run_id_member.
  Result<CanonicalEventJson> encoded = encode_normalized_event(event);
  if (!encoded) return std::unexpected(encoded.error());
  return Result<OwnedEmission>(std::in_place, Key(), std::move(event), std::move(encoded->json),
                               encoded->run_id_member);
}

Result<OwnedEmission> OwnedEmission::native_evidence(NativeEvidenceRecord record) {
  JsonWriter writer(JsonStyle::canonical);
  Result<std::string> json = finished_text(writer, write_native_evidence_record(writer, record));
  if (!json) return std::unexpected(json.error());
  return Result<OwnedEmission>(std::in_place, Key(), std::move(record), std::move(*json));
}

Result<OwnedEmission> OwnedEmission::input_value_evidence(InputApplication application) {
  // Input applications are first turned into a JsonValue tree and then written canonically, so a
  // non-finite float in the tree fails here.
  Result<std::string> json = tree_text(to_json(application));
  if (!json) return std::unexpected(json.error());
  return Result<OwnedEmission>(std::in_place, Key(), std::move(application), std::move(*json));
}

Result<OwnedEmission> OwnedEmission::frame(FrameArtifact artifact) {
  JsonWriter writer(JsonStyle::canonical);
  // The frame writer reports no status, so this factory always succeeds.
  write_frame_artifact(writer, artifact);
  return Result<OwnedEmission>(std::in_place, Key(), std::move(artifact), writer.take());
}

Result<OwnedEmission> OwnedEmission::snapshot(SnapshotEnvelope envelope) {
  JsonWriter writer(JsonStyle::canonical);
  // Each state byte takes at most four characters ("255,").
  writer.reserve(512 + 4 * envelope.bytes.size());
  write_snapshot_envelope(writer, envelope);
  return Result<OwnedEmission>(std::in_place, Key(), std::move(envelope), writer.take());
}

Result<OwnedEmission> OwnedEmission::evidence_receipt(EvidenceReceipt receipt) {
  JsonWriter writer(JsonStyle::canonical);
  // KeyOrder puts the receipt's members in byte order, matching the canonical text of the other
  // kinds.
  write_evidence_receipt(writer, receipt, MemberOrder::KeyOrder);
  return Result<OwnedEmission>(std::in_place, Key(), std::move(receipt), writer.take());
}

Result<OwnedEmission> OwnedEmission::run_finished(RunFinishedRecord record) {
  JsonWriter writer(JsonStyle::canonical);
  write_run_finished_record(writer, record);
  return Result<OwnedEmission>(std::in_place, Key(), std::move(record), writer.take());
}

std::uint64_t OwnedEmission::logical_bytes() const {
  switch (kind()) {
    case EmissionKind::RunStarted:
    case EmissionKind::EvidenceReceipt:
    case EmissionKind::RunFinished: return 0;
    // A snapshot counts its raw state bytes, not its JSON, which can be up to four times longer.
    case EmissionKind::Snapshot: return get<SnapshotEnvelope>().bytes.size();
    case EmissionKind::Event:
    case EmissionKind::NativeEvidence:
    case EmissionKind::InputValueEvidence:
    case EmissionKind::Frame: return json_.size();
  }
  fatal("emission kind out of range");
}

std::string OwnedEmission::record_json() const {
  std::string_view kind_text = spelling(kind());
  std::string record;
  const std::string_view json = payload_json();
  // Reserves the exact final size, payload plus wrapping, so a large payload is appended without
  // regrowth. payload_json was already called above, so a deferred run-started text has been
  // written by this point.
  record.reserve(kRecordPrefix.size() + kind_text.size() + kRecordMiddle.size() + json.size() + 1);
  record.append(kRecordPrefix).append(kind_text).append(kRecordMiddle).append(json).push_back('}');
  return record;
}

std::uint64_t OwnedEmission::record_json_size() const {
  const std::size_t wrapping = kRecordPrefix.size() + spelling(kind()).size() + kRecordMiddle.size() + 1;
  if (!json_deferred_) return wrapping + json_.size();
  // For unwritten run-started text, run_started_record_size must give exactly the length
  // write_deferred_json would produce. Otherwise this size and record_json().size() would differ.
  return wrapping + run_started_record_size(get<RunStartedRecord>());
}

void OwnedEmission::write_record(JsonWriter& writer) const {
  writer.begin_object();
  writer.key("kind");
  writer.write_string(spelling(kind()));
  writer.key("record");
  // The stored payload text is inserted as raw JSON, not as a string. Because "kind" sorts before
  // "record", the object stays in byte order.
  writer.write_raw(payload_json());
  writer.end_object();
}

}  // namespace lumivar
