/*
 * Builds the two trees that the identity is expected to serialize to, independently of the
 * production writers: a StructuredValue for the canonical bytes and a JsonValue for the JSON form.
 * identity_tree and identity_json each hold one builder per part. The two top-level functions
 * assemble those builders in the identity's fixed part order. Since tests compare writer output
 * with these trees, a change to either wire shape has to be made both here and in the writers.
 */
#pragma once
// The prepared run identity as trees, for tests: the canonical value whose
// canonical structured bytes the identity's CBOR writer produces, and the JSON
// tree (keys in byte order) whose canonical JSON its JSON writer produces in
// key order. The writers are checked against these.

#include <optional>
#include <string>
#include <utility>

#include "lumivar_core/configuration/contract_forms.hpp"
#include "lumivar_core/value/json_value.hpp"
#include "lumivar_core/run_identity/prepared_run_identity.hpp"
#include "lumivar_core/value/structured_value.hpp"

namespace lumivar::testing {

namespace identity_tree {

inline StructuredValue text(std::string s) { return StructuredValue::text(std::move(s)); }

// An absent limit becomes null instead of a missing key, so frame_limit and step_limit are present
// in every controls map.
inline StructuredValue optional_unsigned(const std::optional<std::uint64_t>& value) {
  return value ? StructuredValue::unsigned_integer(*value) : StructuredValue::null();
}

inline StructuredValue artifact_value(const PreparedArtifactIdentity& artifact) {
  StructuredMap encoding;
  // The encoding is a tagged map: raw_bytes has only "kind", and extension adds "value" holding
  // the extension string.
  if (artifact.encoding.extension) {
    encoding.emplace("kind", text("extension"));
    encoding.emplace("value", text(*artifact.encoding.extension));
  } else {
    encoding.emplace("kind", text("raw_bytes"));
  }
  StructuredMap map;
  map.emplace("schema", schema_structured_value(artifact.schema));
  map.emplace("encoding", StructuredValue::map(std::move(encoding)));
  map.emplace("canonical_value", StructuredValue::bytes(artifact.canonical_value));
  return StructuredValue::map(std::move(map));
}

inline StructuredValue machine_value(const MachineIdentity& machine) {
  StructuredMap map;
  map.emplace("machine_id", text(machine.machine_id));
  map.emplace("bundle_version", text(machine.bundle_version));
  map.emplace("machine_version", text(machine.machine_version));
  map.emplace("emulator_version", text(machine.emulator_version));
  map.emplace("contract_schema", schema_structured_value(machine.contract_schema));
  return StructuredValue::map(std::move(map));
}

// The prepared configuration's own canonical_bytes are derived from its value
// and are left out.
inline StructuredValue configuration_value(const PreparedConfiguration& configuration) {
  StructuredMap map;
  map.emplace("schema", schema_structured_value(configuration.schema));
  // Only schema and value go in; the tree holds its own copy of the value.
  map.emplace("value", configuration.value);
  return StructuredValue::map(std::move(map));
}

inline StructuredValue schedule_value(const ResolvedInputSchedule& schedule) {
  StructuredArray entries;
  // Entries keep the schedule's vector order because they go into an array, while the keys inside
  // each entry are ordered by StructuredMap.
  for (const ScheduledInput& entry : schedule.entries) {
    StructuredMap map;
    map.emplace("ordinal", StructuredValue::unsigned_integer(entry.ordinal));
    map.emplace("coordinate", coordinate_structured_value(entry.coordinate));
    map.emplace("input_id", text(entry.input_id));
    map.emplace("payload", payload_structured_value(entry.payload));
    entries.push_back(StructuredValue::map(std::move(map)));
  }
  StructuredMap map;
  map.emplace("schema", schema_structured_value(schedule.schema));
  map.emplace("entries", StructuredValue::array(std::move(entries)));
  return StructuredValue::map(std::move(map));
}

inline StructuredValue interface_value(const PreparedInputInterface& interface) {
  StructuredArray live_inputs;
  // The map keys are not written; each element carries its input_id instead, and the array follows
  // the container's iteration order.
  for (const auto& [id, input] : interface.live_inputs) {
    StructuredMap map;
    map.emplace("input_id", text(input.input_id));
    map.emplace("payload_schema", schema_structured_value(input.payload_schema));
    map.emplace("coordinate_policy", policy_structured_value(input.coordinate_policy));
    live_inputs.push_back(StructuredValue::map(std::move(map)));
  }
  StructuredMap map;
  map.emplace("live_inputs", StructuredValue::array(std::move(live_inputs)));
  return StructuredValue::map(std::move(map));
}

inline StructuredValue controls_value(const PreparedExecutionControls& controls) {
  StructuredArray limits;
  for (const BundleExecutionLimit& limit : controls.bundle_limits) {
    // A limit's typed value is nested as its own {"schema", "value"} map under the limit's "value"
    // key.
    StructuredMap typed;
    typed.emplace("schema", schema_structured_value(limit.value.schema));
    typed.emplace("value", limit.value.value);
    StructuredMap map;
    map.emplace("limit_id", text(limit.limit_id));
    map.emplace("value", StructuredValue::map(std::move(typed)));
    limits.push_back(StructuredValue::map(std::move(map)));
  }
  StructuredMap map;
  map.emplace("frame_limit", optional_unsigned(controls.frame_limit));
  map.emplace("step_limit", optional_unsigned(controls.step_limit));
  map.emplace("bundle_limits", StructuredValue::array(std::move(limits)));
  return StructuredValue::map(std::move(map));
}

// This is the element shape of the "fields" array below.
inline StructuredValue named_field(std::string name, StructuredValue value) {
  StructuredMap map;
  map.emplace("name", text(std::move(name)));
  map.emplace("value", std::move(value));
  return StructuredValue::map(std::move(map));
}

}  // namespace identity_tree

// The value whose canonical structured bytes are the identity's: a map of
// "schema" and "fields", the six parts as {"name", "value"} maps in fixed
// order ("fields" is an array, so its order survives the key sorting).
inline StructuredValue prepared_run_identity_canonical_value(const PreparedRunIdentity& identity) {
  using namespace identity_tree;
  StructuredArray fields;
  fields.push_back(named_field("artifact_identity", artifact_value(identity.artifact_identity)));
  fields.push_back(named_field("machine_identity", machine_value(identity.machine_identity)));
  fields.push_back(named_field("configuration", configuration_value(identity.configuration)));
  fields.push_back(named_field("resolved_input_schedule", schedule_value(identity.resolved_input_schedule)));
  fields.push_back(named_field("prepared_input_interface", interface_value(identity.prepared_input_interface)));
  fields.push_back(named_field("execution_controls", controls_value(identity.execution_controls)));
  StructuredMap map;
  // The identity schema itself sits inside the value, so a different schema gives different
  // canonical bytes even for equal parts.
  map.emplace("schema", schema_structured_value(prepared_run_identity_schema()));
  map.emplace("fields", StructuredValue::array(std::move(fields)));
  return StructuredValue::map(std::move(map));
}

// The identity's JSON tree, part by part; byte data as arrays of integers.
namespace identity_json {

inline JsonValue artifact(const PreparedArtifactIdentity& artifact) {
  return JsonObject{{"schema", to_json(artifact.schema)},
                    {"encoding", to_json(artifact.encoding)},
                    {"canonical_value", bytes_to_json(artifact.canonical_value)}};
}

inline JsonValue machine(const MachineIdentity& machine) {
  return JsonObject{{"machine_id", machine.machine_id},
                    {"bundle_version", machine.bundle_version},
                    {"machine_version", machine.machine_version},
                    {"emulator_version", machine.emulator_version},
                    {"contract_schema", to_json(machine.contract_schema)}};
}

inline JsonValue configuration(const PreparedConfiguration& configuration) {
  // Unlike configuration_value above, the JSON form keeps the configuration's canonical_bytes, and
  // read_configuration_into expects them.
  return JsonObject{{"schema", to_json(configuration.schema)},
                    {"value", to_json(configuration.value)},
                    {"canonical_bytes", bytes_to_json(configuration.canonical_bytes)}};
}

inline JsonValue schedule(const ResolvedInputSchedule& schedule) {
  JsonArray entries;
  for (const ScheduledInput& entry : schedule.entries) entries.push_back(to_json(entry));
  return JsonObject{{"schema", to_json(schedule.schema)}, {"entries", std::move(entries)}};
}

// {"live_inputs": {"<input ID>": {...}, ...}}
inline JsonValue interface(const PreparedInputInterface& interface) {
  JsonObject live_inputs;
  for (const auto& [id, input] : interface.live_inputs) {
    // Here each input ID becomes a JSON object key, the map shape that read_interface_into reads
    // back, unlike the array in the structured tree.
    live_inputs.emplace(id, JsonObject{{"input_id", input.input_id},
                                       {"payload_schema", to_json(input.payload_schema)},
                                       {"coordinate_policy", to_json(input.coordinate_policy)}});
  }
  return JsonObject{{"live_inputs", std::move(live_inputs)}};
}

inline JsonValue controls(const PreparedExecutionControls& controls) {
  JsonArray limits;
  for (const BundleExecutionLimit& limit : controls.bundle_limits) limits.push_back(to_json(limit));
  // An absent limit is written as a default-constructed JsonValue and a present one as its
  // integer.
  auto optional = [](const std::optional<std::uint64_t>& value) { return value ? JsonValue(*value) : JsonValue(); };
  return JsonObject{{"frame_limit", optional(controls.frame_limit)},
                    {"step_limit", optional(controls.step_limit)},
                    {"bundle_limits", std::move(limits)}};
}

}  // namespace identity_json

// Members in document order (the tree keeps them in byte order of keys),
// canonical_bytes as an array of integers.
inline JsonValue prepared_run_identity_tree(const PreparedRunIdentity& identity) {
  // Unlike the canonical value, this tree has no schema member, and it carries the identity's own
  // canonical_bytes.
  return JsonObject{
      {"artifact_identity", identity_json::artifact(identity.artifact_identity)},
      {"machine_identity", identity_json::machine(identity.machine_identity)},
      {"configuration", identity_json::configuration(identity.configuration)},
      {"resolved_input_schedule", identity_json::schedule(identity.resolved_input_schedule)},
      {"prepared_input_interface", identity_json::interface(identity.prepared_input_interface)},
      {"execution_controls", identity_json::controls(identity.execution_controls)},
      {"canonical_bytes", bytes_to_json(identity.canonical_bytes)},
  };
}

}  // namespace lumivar::testing
