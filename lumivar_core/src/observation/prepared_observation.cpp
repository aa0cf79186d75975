/*
 * Turns an observation request into a PreparedObservation in four stages, each collecting all of
 * its problems before it stops: request and catalog checks, duplicate capability IDs, resolution
 * of every included capability, then assembly. gather_included decides which capability IDs take
 * part and with which flags, and resolve_capability judges each one. The available capabilities
 * then contribute native schemas, matched input IDs and the normalizer's request list. The
 * identity is a fingerprint of canonical bytes that write_observation emits straight from the
 * structs, so the key order in the writers and the members built by the to_json overloads have to
 * change together. check_prepared_observation recomputes that identity to refuse documents altered
 * after preparation.
 */
#include "lumivar_core/observation/prepared_observation.hpp"

#include <format>
#include <map>
#include <set>
#include <string_view>
#include <type_traits>
#include <variant>
#include <utility>

#include "lumivar_core/configuration/contract_forms.hpp"
#include "lumivar_core/digest/fingerprint.hpp"
#include "lumivar_core/encoding/json_writer.hpp"
#include "lumivar_core/observation/capability_resolution.hpp"

namespace lumivar {
namespace {

// Fallback text used both in a required capability's problem and in an unavailable capability's
// stored message when the resolution carries none, so the two read alike.
constexpr std::string_view kNoResolutionMessage = "capability dependency or emission prerequisite is unavailable";

// How an ID takes part: requested is set only when a request entry names it, and required is set
// when a required entry or a required dependant reaches it; neither flag ever goes back to false.
struct Inclusion {
  bool requested = false;
  bool required = false;
};

// One entry of the expansion stack: the ID to visit and the flags passed down by whatever reached
// it.
struct PendingInclusion {
  std::string id;
  Inclusion inclusion;
};

// Every requested capability and, transitively, every capability it depends
// on, keyed by ID. Required-ness passes from a dependant to its dependencies;
// an ID is expanded again when it first becomes required so that the flag
// reaches everything below it.
std::map<std::string, Inclusion, std::less<>> gather_included(const NormalizerCatalog& catalog,
                                                              const std::vector<CapabilityRequest>& requests) {
  std::vector<PendingInclusion> work;
  // Pushed in reverse so that the stack pops the requests in request order.
  for (auto it = requests.rbegin(); it != requests.rend(); ++it) {
    work.push_back({it->id, Inclusion{true, it->required}});
  }
  std::map<std::string, Inclusion, std::less<>> included;
  while (!work.empty()) {
    PendingInclusion pending = std::move(work.back());
    work.pop_back();
    // A first visit stores the pending flags unchanged, so an ID reached only as a dependency
    // starts with requested false.
    auto [entry, first_seen] = included.try_emplace(pending.id, pending.inclusion);
    bool became_required = false;
    // A revisit merges flags; because required can flip at most once per ID, each ID is expanded
    // at most twice, which ends the loop even when dependencies form a cycle.
    if (!first_seen) {
      entry->second.requested = entry->second.requested || pending.inclusion.requested;
      if (pending.inclusion.required && !entry->second.required) {
        entry->second.required = true;
        became_required = true;
      }
    }
    // Re-expanding on the false-to-true change carries required-ness to dependencies already
    // included as optional: with requests [c.mid optional, c.top required], c.mid is expanded once
    // as optional and again when c.top's push makes it required.
    if (!first_seen && !became_required) continue;
    const NormalizerCapability* declared = catalog.find(entry->first);
    // An undeclared ID stays in the result, so it still becomes a PreparedCapability with an
    // unavailable resolution, but it has nothing to expand.
    if (declared == nullptr) continue;
    const bool required = entry->second.required;
    // Only capability-ID dependencies add members; the other dependency kinds describe evidence,
    // not further capabilities.
    for (const CapabilityDependency& dependency : declared->dependencies) {
      if (const auto* other = std::get_if<CapabilityIdDependency>(&dependency)) {
        // Children take the parent's current required flag and are never marked requested.
        work.push_back({other->id, Inclusion{false, required}});
      }
    }
  }
  // The map is ordered by ID, which fixes the order of prepared capabilities and of resolution
  // problems.
  return included;
}

// Tree form of a string list for to_json, keeping the given order.
JsonValue string_array(const std::vector<std::string>& texts) {
  JsonArray array;
  array.reserve(texts.size());
  for (const std::string& text : texts) array.emplace_back(text);
  return array;
}

// --- The canonical JSON of to_json(observation), written straight from the
// structs. Members of every object are written in byte order of their keys,
// the order of a JsonObject; parts that are rare or nest further go through
// their trees. prepared_observation_test compares both forms.

void write_strings(JsonWriter& w, const std::vector<std::string>& texts) {
  // Writer counterpart of string_array; both must emit the same elements in the same order.
  w.begin_array();
  for (const std::string& text : texts) w.write_string(text);
  w.end_array();
}

// Four alternatives are written by hand and must match the shapes to_json gives them; any other
// alternative is built as a tree and written through write_value, whose false result is passed up.
bool write_dependency(JsonWriter& w, const CapabilityDependency& dependency) {
  if (std::holds_alternative<NormalizedEventsDependency>(dependency)) {
    w.write_string("normalized_events");
  } else if (std::holds_alternative<FinalStateDependency>(dependency)) {
    w.write_string("final_state");
  } else if (const auto* native = std::get_if<NativeEvidenceDependency>(&dependency)) {
    w.begin_object();
    w.key("native_evidence");
    w.begin_object();
    w.key("schema_id");
    w.write_string(native->schema_id);
    w.end_object();
    w.end_object();
  } else if (const auto* other = std::get_if<CapabilityIdDependency>(&dependency)) {
    w.begin_object();
    w.key("capability");
    w.write_string(other->id);
    w.end_object();
  } else {
    return w.write_value(to_json(dependency));
  }
  return true;
}

// Members in byte order of their keys (dependencies, id, message, requested, required, status). A
// dependency that cannot be written stops at once, and the caller then drops the partial output.
bool write_capability(JsonWriter& w, const PreparedCapability& capability) {
  w.begin_object();
  w.key("dependencies");
  w.begin_array();
  for (const CapabilityDependency& dependency : capability.dependencies) {
    if (!write_dependency(w, dependency)) return false;
  }
  w.end_array();
  w.key("id");
  w.write_string(capability.id);
  w.key("message");
  // An absent message is written as null rather than left out, as to_json does.
  if (capability.message) w.write_string(*capability.message);
  else w.write_null();
  w.key("requested");
  w.write_bool(capability.requested);
  w.key("required");
  w.write_bool(capability.required);
  w.key("status");
  w.write_string(capability.status == PreparedCapabilityStatus::Available ? "available" : "unavailable");
  w.end_object();
  return true;
}

// Top-level keys follow byte order too: capabilities, input_value_ids, native_observation_schemas,
// normalizer, request, schema_version; inside normalizer it is id, requests, version.
bool write_observation(JsonWriter& w, const PreparedObservation& observation) {
  w.begin_object();
  w.key("capabilities");
  w.begin_array();
  for (const PreparedCapability& capability : observation.capabilities) {
    if (!write_capability(w, capability)) return false;
  }
  w.end_array();
  w.key("input_value_ids");
  write_strings(w, observation.input_value_ids);
  w.key("native_observation_schemas");
  write_strings(w, observation.native_observation_schemas);
  w.key("normalizer");
  w.begin_object();
  w.key("id");
  w.write_string(observation.normalizer.id);
  w.key("requests");
  w.begin_array();
  for (const CapabilityRequest& request : observation.normalizer.requests) {
    // Request entries and the embedded request carry caller-supplied parameters, so their writers
    // can fail, and each failure is propagated.
    if (!write_json(w, request, MemberOrder::KeyOrder)) return false;
  }
  w.end_array();
  w.key("version");
  w.write_string(observation.normalizer.version);
  w.end_object();
  w.key("request");
  if (!write_json(w, observation.request, MemberOrder::KeyOrder)) return false;
  w.key("schema_version");
  write_schema_version(w, observation.schema_version);
  w.end_object();
  return true;
}

}  // namespace

// Every writer failure is reported with this one fixed message, which the test requires to equal
// the error canonical_json_bytes gives for the tree form of the same document.
Result<std::string> prepared_observation_canonical_json(const PreparedObservation& observation) {
  JsonWriter writer(JsonStyle::canonical);
  if (!write_observation(writer, observation)) {
    return fail("cannot convert value to canonical JSON: non-finite float");
  }
  return writer.take();
}

std::expected<PreparedObservation, ObservationProblems> prepare_observation(const NormalizerCatalog& catalog,
                                                                            std::span<const SelectableInput> inputs,
                                                                            const ObservationRequest& request) {
  // Stage one checks both the request and the catalog before returning, so a caller sees the
  // problems of both at once.
  ObservationProblems problems;
  if (auto checked = check_observation_request(request); !checked) problems.push_back(checked.error().message);
  if (auto checked = check_normalizer_catalog(catalog); !checked) problems.push_back(checked.error().message);
  if (!problems.empty()) return std::unexpected(std::move(problems));

  // Stage two, duplicate IDs: seen holds views into request.capabilities, and reported lets each
  // duplicated ID appear once, at its second occurrence. With c.native, c.keys, c.native, c.keys,
  // c.native the problems are c.native then c.keys, and the fifth entry adds nothing.
  std::set<std::string_view> seen;
  std::set<std::string_view> reported;
  for (const CapabilityRequest& capability : request.capabilities) {
    if (!seen.insert(capability.id).second && reported.insert(capability.id).second) {
      problems.push_back(std::format("observation request selects capability {} more than once", capability.id));
    }
  }
  if (!problems.empty()) return std::unexpected(std::move(problems));

  // Stage three resolves every included ID, passing the same memo and path to each call; the keys
  // of resolved view strings owned by included, which lives until the function returns.
  const auto included = gather_included(catalog, request.capabilities);
  const CapabilityResolutionContext context{catalog, request, inputs};
  CapabilityMemo memo;
  CapabilityPath path;
  std::map<std::string_view, CapabilityResolution> resolved;
  for (const auto& [id, inclusion] : included) {
    CapabilityResolution resolution = resolve_capability(context, id, memo, path);
    // Only a required capability turns an unavailable resolution into a problem; an optional one
    // stays in the document marked unavailable.
    if (inclusion.required && !resolution.available) {
      problems.push_back(std::format("required capability {} is unavailable: {}", id,
                                     resolution.message.value_or(std::string(kNoResolutionMessage))));
    }
    resolved.emplace(id, std::move(resolution));
  }
  if (!problems.empty()) return std::unexpected(std::move(problems));

  // Stage four, assembly: capabilities follow the order of included, which is ID order.
  PreparedObservation prepared;
  prepared.request = request;
  std::set<std::string> native_schemas;
  std::set<std::string> input_ids;
  for (const auto& [id, inclusion] : included) {
    const CapabilityResolution& resolution = resolved.at(id);
    const NormalizerCapability* declared = catalog.find(id);
    PreparedCapability& capability = prepared.capabilities.emplace_back();
    capability.id = id;
    capability.requested = inclusion.requested;
    capability.required = inclusion.required;
    // Undeclared IDs keep an empty dependency list.
    if (declared != nullptr) capability.dependencies = declared->dependencies;
    // An unavailable capability records its message and contributes no schemas or inputs.
    if (!resolution.available) {
      capability.status = PreparedCapabilityStatus::Unavailable;
      capability.message = resolution.message.value_or(std::string(kNoResolutionMessage));
      continue;
    }
    capability.status = PreparedCapabilityStatus::Available;
    // Sets make both lists sorted and unique; each selector is tried against every input, so an
    // input matched by two selectors or two capabilities is listed once.
    for (const CapabilityDependency& dependency : capability.dependencies) {
      if (const auto* native = std::get_if<NativeEvidenceDependency>(&dependency)) {
        native_schemas.insert(native->schema_id);
      } else if (const auto* values = std::get_if<InputValueEvidenceDependency>(&dependency)) {
        for (const InputValueSelector& selector : values->selectors) {
          for (const SelectableInput& input : inputs) {
            if (selector_matches(selector, input)) input_ids.insert(input.id);
          }
        }
      }
    }
  }
  prepared.native_observation_schemas.assign(native_schemas.begin(), native_schemas.end());
  prepared.input_value_ids.assign(input_ids.begin(), input_ids.end());
  prepared.normalizer.id = catalog.normalizer_id;
  prepared.normalizer.version = catalog.normalizer_version;
  for (const CapabilityRequest& capability : request.capabilities) {
    // Every request ID was seeded into included, so at finds it; the list keeps request order and
    // holds only the available entries.
    if (resolved.at(capability.id).available) prepared.normalizer.requests.push_back(capability);
  }

  // Computed last, once every member it covers is final; a failure comes back as a single problem.
  auto identity = compute_prepared_observation_identity(prepared);
  if (!identity) return std::unexpected(ObservationProblems{identity.error().message});
  prepared.identity = *identity;
  return prepared;
}

std::expected<PreparedObservation, ObservationProblems> prepare_observation(const NormalizerCatalog& catalog,
                                                                            const InputCatalog& inputs,
                                                                            const ObservationRequest& request) {
  // The vector outlives the inner call, and the result holds its own string copies of matched IDs.
  const std::vector<SelectableInput> selectable = selectable_inputs(inputs);
  return prepare_observation(catalog, std::span<const SelectableInput>(selectable), request);
}

std::vector<SelectableInput> selectable_inputs(const InputCatalog& inputs) {
  std::vector<SelectableInput> selectable;
  selectable.reserve(inputs.inputs.size());
  for (const InputDeclaration& declaration : inputs.inputs) {
    selectable.push_back(SelectableInput{declaration.id, declaration.schema_family});
  }
  return selectable;
}

std::string join_observation_problems(const ObservationProblems& problems) {
  std::string joined;
  for (const std::string& problem : problems) {
    // The separator goes only between entries: no problems give an empty string, one problem is
    // returned unchanged.
    if (!joined.empty()) joined += "; ";
    joined += problem;
  }
  return joined;
}

Result<PreparedObservation> prepare_observation_or_error(const NormalizerCatalog& catalog,
                                                         std::span<const SelectableInput> inputs,
                                                         const ObservationRequest& request) {
  auto prepared = prepare_observation(catalog, inputs, request);
  if (!prepared) return fail(join_observation_problems(prepared.error()));
  return std::move(*prepared);
}

Result<PreparedObservation> prepare_observation_or_error(const NormalizerCatalog& catalog, const InputCatalog& inputs,
                                                         const ObservationRequest& request) {
  auto prepared = prepare_observation(catalog, inputs, request);
  if (!prepared) return fail(join_observation_problems(prepared.error()));
  return std::move(*prepared);
}

// The direct canonical bytes are fingerprinted under kPreparedObservationDomain and wrapped as a
// sha256 ContentDigest; the stored identity is not among those bytes, so recomputing ignores it.
Result<ContentDigest> compute_prepared_observation_identity(const PreparedObservation& observation) {
  Result<std::string> text = prepared_observation_canonical_json(observation);
  if (!text) return std::unexpected(std::move(text.error()));
  auto digest = fingerprint_canonical_json(kPreparedObservationDomain, *text);
  if (!digest) return std::unexpected(std::move(digest.error()));
  return ContentDigest::sha256(*digest);
}

Result<void> check_prepared_observation(const PreparedObservation& observation) {
  if (observation.schema_version != kPreparedObservationSchemaVersion) {
    return unsupported_schema_failure("prepared-observation", to_string(observation.schema_version),
                                      to_string(kPreparedObservationSchemaVersion));
  }
  if (auto checked = check_observation_request(observation.request); !checked) return checked;
  const std::vector<std::string>& ids = observation.input_value_ids;
  // Strict less-than rejects duplicates as well as disorder: [key.a, key.a] fails because key.a <
  // key.a is false. Other members have no direct check here; a change to them surfaces as an
  // identity mismatch.
  for (std::size_t i = 1; i < ids.size(); ++i) {
    if (!(ids[i - 1] < ids[i])) return fail("prepared input-value IDs must be sorted and unique");
  }
  auto identity = compute_prepared_observation_identity(observation);
  if (!identity) return std::unexpected(std::move(identity.error()));
  if (*identity != observation.identity) return fail("prepared observation identity does not match its contents");
  return {};
}

// Insertion order here does not matter because JsonObject orders members by key; what matters is
// that these members equal what write_capability writes.
JsonValue to_json(const PreparedCapability& capability) {
  JsonArray dependencies;
  dependencies.reserve(capability.dependencies.size());
  for (const CapabilityDependency& dependency : capability.dependencies) dependencies.push_back(to_json(dependency));
  return JsonObject{
      {"id", capability.id},
      {"requested", capability.requested},
      {"required", capability.required},
      {"status", capability.status == PreparedCapabilityStatus::Available ? "available" : "unavailable"},
      {"dependencies", std::move(dependencies)},
      {"message", capability.message ? JsonValue(*capability.message) : JsonValue(nullptr)},
  };
}

// prepared_observation_canonical_json must reproduce the canonical bytes of this tree exactly, so
// a member added here needs the same key in write_observation.
JsonValue to_json(const PreparedObservation& observation) {
  JsonArray capabilities;
  capabilities.reserve(observation.capabilities.size());
  for (const PreparedCapability& capability : observation.capabilities) capabilities.push_back(to_json(capability));
  JsonArray requests;
  requests.reserve(observation.normalizer.requests.size());
  for (const CapabilityRequest& request : observation.normalizer.requests) requests.push_back(to_json(request));
  return JsonObject{
      {"schema_version", to_json(observation.schema_version)},
      {"request", to_json(observation.request)},
      {"capabilities", std::move(capabilities)},
      {"native_observation_schemas", string_array(observation.native_observation_schemas)},
      {"input_value_ids", string_array(observation.input_value_ids)},
      {"normalizer", JsonObject{{"id", observation.normalizer.id},
                                {"version", observation.normalizer.version},
                                {"requests", std::move(requests)}}},
  };
}

}  // namespace lumivar
