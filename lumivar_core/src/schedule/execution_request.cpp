/*
 * Writes an ExecutionRequest as JSON and validates it. The writer emits each key by hand in byte
 * order and writes nested documents one at a time, returning false as soon as a nested write
 * fails. Validation first checks the request's own members, then each nested document, and stops
 * at the first failure, so the order of the checks decides which message a caller sees.
 */
#include "lumivar_core/schedule/execution_request.hpp"

#include <format>
#include <set>

#include "lumivar_core/configuration/contract_forms.hpp"
#include "lumivar_core/event/json_members.hpp"
#include "lumivar_core/run_identity/prepared_run_identity_writer.hpp"
#include "lumivar_core/value/typed_structured_value.hpp"

namespace lumivar {

namespace {

// {"entries":[...],"schema":...} written entry by entry: a tree of the whole
// schedule costs a few kilobytes per entry.
[[nodiscard]] bool write_schedule(JsonWriter& writer, const InputSchedule& schedule) {
  writer.begin_object();
  writer.key("entries");
  writer.begin_array();
  for (const ScheduledInput& entry : schedule.entries) {
    // When write_value returns false, this returns at once and leaves the array and the object
    // open in the writer.
    if (!writer.write_value(to_json(entry))) return false;
  }
  writer.end_array();
  writer.key("schema");
  write_schema_ref(writer, schedule.schema);
  writer.end_object();
  return true;
}

}  // namespace

bool write_execution_request(JsonWriter& writer, const ExecutionRequest& request,
                             std::optional<std::uint64_t> artifact_length) {
  // Keys are written by hand in byte order, from artifact to schema_version. A new or renamed key
  // must go where it keeps that order, or the output no longer matches canonical JSON.
  writer.begin_object();
  // "artifact_length_bytes" also sorts before "configuration", so swapping it in keeps the key
  // order.
  if (artifact_length) {
    writer.key("artifact_length_bytes");
    writer.write_u64(*artifact_length);
  } else {
    writer.key("artifact");
    writer.write_bytes(request.artifact);
  }
  writer.key("configuration");
  if (!writer.write_value(to_json(request.configuration))) return false;
  writer.key("execution_controls");
  if (!writer.write_value(to_json(request.execution_controls))) return false;
  writer.key("input_schedule");
  if (!write_schedule(writer, request.input_schedule)) return false;
  writer.key("machine_id");
  writer.write_string(request.machine_id);
  writer.key("observation");
  if (!write_json(writer, request.observation, MemberOrder::KeyOrder)) return false;
  writer.key("prepared_observation_id");
  // An absent optional is written as null, not left out, so every request has the same set of
  // keys.
  if (request.prepared_observation_id) {
    write_content_digest(writer, *request.prepared_observation_id);
  } else {
    writer.write_null();
  }
  writer.key("prepared_run_identity");
  if (request.prepared_run_identity) {
    if (!write_json(writer, *request.prepared_run_identity, MemberOrder::KeyOrder)) return false;
  } else {
    writer.write_null();
  }
  writer.key("run_id");
  writer.write_string(request.run_id);
  writer.key("schema_version");
  write_schema_version(writer, request.schema_version);
  writer.end_object();
  return true;
}

Result<void> check_execution_request_members(const ExecutionRequest& request) {
  // The version is checked before any other member, so a request with an unknown version and an
  // empty run ID reports the version.
  if (request.schema_version != kExecutionRequestSchemaVersion) {
    return unsupported_schema_failure("execution-request", to_string(request.schema_version),
                                      to_string(kExecutionRequestSchemaVersion));
  }
  // Trimming makes a whitespace-only ID, such as two spaces or a tab, count as empty.
  if (trim_unicode_white_space(request.run_id).empty()) return fail("execution request has an empty run ID");
  if (trim_unicode_white_space(request.machine_id).empty()) return fail("execution request has an empty machine ID");
  std::set<std::string, std::less<>> seen;
  for (const BundleExecutionLimit& limit : request.execution_controls.bundle_limits) {
    // insert reports false on the second occurrence, so two limits both named a.b fail here before
    // the second one's value is validated.
    if (!seen.insert(limit.limit_id).second) {
      return fail(std::format("execution request repeats bundle limit {}", limit.limit_id));
    }
    if (auto checked = validate_typed_structured_value(limit.value); !checked) return checked;
  }
  return {};
}

Result<void> check_execution_request(const ExecutionRequest& request) {
  // Checks run in a fixed order and the first failure is returned, so problems in the request's
  // own members are reported before any in a nested document.
  if (auto checked = check_execution_request_members(request); !checked) return checked;
  if (auto checked = check_machine_configuration(request.configuration); !checked) return checked;
  if (auto checked = check_input_schedule(request.input_schedule); !checked) return checked;
  if (auto checked = check_observation_request(request.observation); !checked) return checked;
  if (request.prepared_run_identity) {
    if (auto checked = check_prepared_run_identity(*request.prepared_run_identity); !checked) return checked;
    // This runs only when an identity is present and has passed its own check; without an identity
    // the machine ID is not cross-checked.
    if (request.prepared_run_identity->machine_identity.machine_id != request.machine_id) {
      return fail("prepared run identity machine ID does not match the execution request");
    }
  }
  return {};
}

}  // namespace lumivar
