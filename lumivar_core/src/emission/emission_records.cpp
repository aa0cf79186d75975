/*
 * Builds and writes the stream's envelope and evidence records. run_started_record puts the
 * request behind a shared pointer and records its artifact's length, so the record can be written
 * with that length in place of the artifact bytes. Equality compares that length, then the
 * request's other members. Native evidence records get the fixed envelope schema, and the check
 * accepts only that schema with a kind that is not blank. The writers emit keys in byte order into
 * the caller's JsonWriter, and capability_output_json runs one such write through a canonical
 * writer to return the text.
 */
#include "lumivar_core/emission/emission_records.hpp"

#include <memory>
#include <utility>
#include <vector>

#include "lumivar_core/configuration/contract_forms.hpp"
#include "lumivar_core/event/json_members.hpp"
#include "lumivar_core/event/normalized_event_json.hpp"
#include "lumivar_core/value/schema.hpp"

namespace lumivar {

RunStartedRecord run_started_record(std::shared_ptr<const ExecutionRequest> request) {
  // A null request is fatal rather than a failed Result, which keeps the record's never-null rule.
  if (!request) fatal("run-started record without a request");
  // The length is read before the move on the next line, because the braced initializer moves the
  // pointer into the record's first member and would leave `request` empty for a later read.
  const std::uint64_t length = request->artifact.size();
  return RunStartedRecord{std::move(request), length};
}

RunStartedRecord run_started_record(const ExecutionRequest& request) {
  // Makes one copy of the request. A caller that already holds a shared pointer should use the
  // other overload, which shares the request without copying it.
  return run_started_record(std::make_shared<const ExecutionRequest>(request));
}

bool operator==(const RunStartedRecord& a, const RunStartedRecord& b) {
  if (a.artifact_length_bytes != b.artifact_length_bytes) return false;
  // The same request object needs no member comparison; this also covers two records made from one
  // shared request.
  if (a.request == b.request) return true;
  const ExecutionRequest& x = *a.request;
  const ExecutionRequest& y = *b.request;
  // The artifact bytes are not compared, only their length above. So two requests whose artifacts
  // differ but have equal length compare equal when every listed member matches.
  return x.schema_version == y.schema_version && x.run_id == y.run_id && x.machine_id == y.machine_id &&
         x.prepared_observation_id == y.prepared_observation_id && x.prepared_run_identity == y.prepared_run_identity &&
         x.configuration == y.configuration && x.input_schedule == y.input_schedule && x.observation == y.observation &&
         x.execution_controls == y.execution_controls;
}

bool write_run_started_record(JsonWriter& writer, const RunStartedRecord& record) {
  // The length is passed beside the request so the writer emits it where the artifact would go.
  return write_execution_request(writer, *record.request, record.artifact_length_bytes);
}

NativeEvidenceRecord native_evidence_record(std::string run_id, std::string machine_id, std::string machine_version,
                                            NativeEvent native_event, std::uint64_t sequence, std::uint64_t step) {
  // The schema is always the native-evidence ID at version 1.0.0, so a record made here passes the
  // schema half of check_native_evidence_record.
  return NativeEvidenceRecord{
      .schema = SchemaRef{std::string(kNativeEvidenceSchemaId), kNativeEvidenceSchemaVersion},
      .run_id = std::move(run_id),
      .machine_id = std::move(machine_id),
      .machine_version = std::move(machine_version),
      .sequence = sequence,
      .step = step,
      .native_event = std::move(native_event),
  };
}

Result<void> check_native_evidence_record(const NativeEvidenceRecord& record) {
  if (record.schema.id != kNativeEvidenceSchemaId || record.schema.version != kNativeEvidenceSchemaVersion) {
    return unsupported_schema_failure("native-evidence envelope", schema_id_and_version(record.schema));
  }
  // A kind made only of Unicode white space, such as "  \t", trims to empty and is refused like
  // "".
  if (trim_unicode_white_space(record.native_event.kind).empty()) {
    return fail("native-evidence event kind cannot be empty");
  }
  return {};
}

// machine_id, machine_version, native_event {kind, payload, schema}, run_id,
// schema, sequence, step
bool write_native_evidence_record(JsonWriter& writer, const NativeEvidenceRecord& record) {
  // Keys go out in byte order at both levels (machine_id, machine_version, native_event, run_id,
  // schema, sequence, step; inside: kind, payload, schema), not in the struct's field order.
  writer.begin_object();
  writer.key("machine_id");
  writer.write_string(record.machine_id);
  writer.key("machine_version");
  writer.write_string(record.machine_version);
  writer.key("native_event");
  writer.begin_object();
  writer.key("kind");
  writer.write_string(record.native_event.kind);
  writer.key("payload");
  // A payload that fails to write returns false at once and leaves both objects open. The caller
  // must discard the writer's text.
  if (!writer.write_value(record.native_event.payload)) return false;
  writer.key("schema");
  write_schema_ref(writer, record.native_event.schema);
  writer.end_object();
  writer.key("run_id");
  writer.write_string(record.run_id);
  writer.key("schema");
  write_schema_ref(writer, record.schema);
  writer.key("sequence");
  writer.write_u64(record.sequence);
  writer.key("step");
  writer.write_u64(record.step);
  writer.end_object();
  return true;
}

// Keys are in byte order, so boot_success comes first although it is the struct's last field.
void write_run_finished_common(JsonWriter& writer, const RunFinishedCommon& common) {
  writer.begin_object();
  writer.key("boot_success");
  writer.write_bool(common.boot_success);
  writer.key("cycles");
  writer.write_u64(common.cycles);
  writer.key("frames");
  writer.write_u64(common.frames);
  writer.key("termination");
  writer.write_string(common.termination);
  writer.end_object();
}

void write_run_finished_record(JsonWriter& writer, const RunFinishedRecord& record) {
  writer.begin_object();
  writer.key("common");
  write_run_finished_common(writer, record.common);
  writer.end_object();
}

bool write_capability_output(JsonWriter& writer, const CapabilityOutput& output) {
  writer.begin_object();
  writer.key("schema");
  write_schema_id_and_version(writer, output.schema.id, output.schema.version);
  writer.key("value");
  if (!writer.write_value(output.value)) return false;
  writer.end_object();
  return true;
}

Result<std::string> capability_output_json(const CapabilityOutput& output) {
  JsonWriter writer(JsonStyle::canonical);
  // The writer's only false return is a non-finite float, so that is the message reported.
  if (!write_capability_output(writer, output)) return fail(std::string(kNonFiniteCanonicalJsonMessage));
  return writer.take();
}

}  // namespace lumivar
