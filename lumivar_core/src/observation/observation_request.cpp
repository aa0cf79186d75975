/*
 * Spells observation enums, validates an observation request and writes that request as JSON in
 * two ways. check_observation_request checks the schema version first. It then checks cross-field
 * rules between state diffs and access detail and among the native-evidence flags. Last come the
 * extra demands of the chosen guarantee, and the first failure is returned. to_json builds a
 * JsonValue tree, while the write_json overloads stream through a JsonWriter using member lists
 * that write_object_members emits in the requested MemberOrder.
 */
#include "lumivar_core/observation/observation_request.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <tuple>
#include <utility>

#include "lumivar_core/configuration/contract_forms.hpp"

namespace lumivar {

// Each spelling function returns the snake-case wire text. A value outside the enumerators falls
// back to the first enumerator's spelling.
std::string_view spelling(ObservationGuarantee guarantee) {
  switch (guarantee) {
    case ObservationGuarantee::Summary: return "summary";
    case ObservationGuarantee::CompleteNormalized: return "complete_normalized";
    case ObservationGuarantee::OracleReady: return "oracle_ready";
  }
  return "summary";
}

std::string_view spelling(AccessDetail detail) {
  switch (detail) {
    case AccessDetail::None: return "none";
    case AccessDetail::AfterOnly: return "after_only";
    case AccessDetail::BeforeAndAfter: return "before_and_after";
  }
  return "none";
}

std::string_view spelling(FrameCapture capture) {
  switch (capture) {
    case FrameCapture::None: return "none";
    case FrameCapture::Hashes: return "hashes";
    case FrameCapture::Full: return "full";
  }
  return "none";
}

std::string_view spelling(SnapshotCaptureKind capture) {
  switch (capture) {
    case SnapshotCaptureKind::None: return "none";
    case SnapshotCaptureKind::Final: return "final";
    case SnapshotCaptureKind::EverySteps: return "every_steps";
  }
  return "none";
}

std::string_view spelling(OverflowPolicy policy) {
  switch (policy) {
    case OverflowPolicy::Fail: return "fail";
    case OverflowPolicy::AllowIncomplete: return "allow_incomplete";
  }
  return "fail";
}

// A disabled channel selects nothing whatever all or kinds say. With all set, every kind passes;
// otherwise the kind must exactly equal one of the listed texts.
bool selects_native_kind(const NativeEvidenceRequest& request, std::string_view kind) {
  if (!request.enabled) return false;
  return request.all || std::find(request.kinds.begin(), request.kinds.end(), kind) != request.kinds.end();
}

Result<void> check_observation_request(const ObservationRequest& request) {
  if (request.schema_version != kObservationRequestSchemaVersion) {
    // A version mismatch is reported before any other rule is checked.
    return unsupported_schema_failure("emission request", to_string(request.schema_version),
                                      to_string(kObservationRequestSchemaVersion));
  }
  const NormalizedEventRequest& normalized = request.normalized_events;
  // State diffs need some access detail, so this pairing is refused under every guarantee.
  if (normalized.state_diffs && normalized.access_detail == AccessDetail::None) {
    return fail("state diffs require normalized access detail");
  }
  const NativeEvidenceRequest& native = request.native_evidence;
  // Asking for all kinds or naming kinds requires the channel to be enabled.
  if ((native.all || !native.kinds.empty()) && !native.enabled) {
    return fail("native evidence selection requires the native channel");
  }
  // all and a kind list exclude each other: all with kinds {"x"} is refused, while all with an
  // empty list passes.
  if (native.all && !native.kinds.empty()) {
    return fail("native evidence cannot select all kinds and named kinds");
  }
  // Summary adds no demands; the two stricter guarantees add requirements on top of the checks
  // above.
  switch (request.guarantee) {
    case ObservationGuarantee::Summary: break;
    case ObservationGuarantee::CompleteNormalized:
      // Only the All level qualifies, so a Kinds selection that happens to list every kind is
      // still refused.
      if (normalized.events.level != EventSelectionLevel::All) {
        return fail("complete_normalized requires all normalized event kinds");
      }
      if (normalized.access_detail == AccessDetail::None || !normalized.state_diffs) {
        return fail("complete_normalized requires access detail and state diffs");
      }
      break;
    case ObservationGuarantee::OracleReady:
      // Only enabled is required here, so an enabled channel with neither all nor kinds set passes
      // this check.
      if (!native.enabled) return fail("oracle_ready requires native evidence selection");
      if (request.snapshots.capture.kind == SnapshotCaptureKind::None) {
        return fail("oracle_ready requires snapshot capture");
      }
      break;
  }
  return {};
}

namespace {

// An absent budget becomes JSON null, so its member is still written.
JsonValue optional_u64(const std::optional<std::uint64_t>& value) {
  if (value) return *value;
  return nullptr;
}

// The budgets with their member names, in document order.
std::array<std::pair<std::string_view, const std::optional<std::uint64_t>*>, 10> budget_members(
    const EmissionBudgets& budgets) {
  // The pointers refer into budgets, so the array must not outlive the EmissionBudgets it was
  // built from. Both to_json and write_json read this list, so a budget added here, with the array
  // size raised to match, appears in both outputs.
  return {{
      {"max_normalized_events", &budgets.max_normalized_events},
      {"max_normalized_bytes", &budgets.max_normalized_bytes},
      {"max_capability_bytes", &budgets.max_capability_bytes},
      {"max_native_events", &budgets.max_native_events},
      {"max_native_bytes", &budgets.max_native_bytes},
      {"max_frame_bytes", &budgets.max_frame_bytes},
      {"max_snapshot_bytes", &budgets.max_snapshot_bytes},
      {"max_input_value_events", &budgets.max_input_value_events},
      {"max_input_value_bytes", &budgets.max_input_value_bytes},
      {"max_total_logical_bytes", &budgets.max_total_logical_bytes},
  }};
}

// Copies each text into a JSON string array, keeping the order.
JsonValue string_array(const std::vector<std::string>& texts) {
  JsonArray array;
  array.reserve(texts.size());
  for (const std::string& text : texts) array.emplace_back(text);
  return array;
}

}  // namespace

JsonValue to_json(const SnapshotCapture& capture) {
  // every_steps is the only kind that carries a value, so it alone becomes the object
  // {"every_steps": value}; the other kinds are bare spellings.
  if (capture.kind == SnapshotCaptureKind::EverySteps) return JsonObject{{"every_steps", capture.every_steps}};
  return std::string(spelling(capture.kind));
}

JsonValue to_json(const CapabilityRequest& request) {
  return JsonObject{{"id", request.id}, {"required", request.required}, {"parameters", request.parameters}};
}

JsonValue to_json(const EmissionBudgets& budgets) {
  JsonObject object;
  // Each budget appears in the object, with absent ones written as null.
  for (const auto& [name, value] : budget_members(budgets)) object.emplace(std::string(name), optional_u64(*value));
  return object;
}

JsonValue to_json(const ObservationRequest& request) {
  JsonArray capabilities;
  capabilities.reserve(request.capabilities.size());
  for (const CapabilityRequest& capability : request.capabilities) capabilities.push_back(to_json(capability));
  const NormalizedEventRequest& normalized = request.normalized_events;
  const NativeEvidenceRequest& native = request.native_evidence;
  return JsonObject{
      {"schema_version", to_json(request.schema_version)},
      {"guarantee", std::string(spelling(request.guarantee))},
      {"normalized_events", JsonObject{{"events", to_json(normalized.events)},
                                       {"access_detail", std::string(spelling(normalized.access_detail))},
                                       {"state_diffs", normalized.state_diffs}}},
      {"capabilities", std::move(capabilities)},
      {"native_evidence",
       JsonObject{{"enabled", native.enabled}, {"all", native.all}, {"kinds", string_array(native.kinds)}}},
      {"frames", JsonObject{{"capture", std::string(spelling(request.frames.capture))}}},
      {"snapshots", JsonObject{{"capture", to_json(request.snapshots.capture)}}},
      {"input_value_evidence", JsonObject{{"enabled", request.input_value_evidence.enabled}}},
      {"budgets", to_json(request.budgets)},
      {"overflow", std::string(spelling(request.overflow))},
  };
}

void write_json(JsonWriter& writer, const EmissionBudgets& budgets, MemberOrder order) {
  auto members = budget_members(budgets);
  std::array<JsonMember, std::tuple_size_v<decltype(members)>> written;
  for (std::size_t i = 0; i < members.size(); ++i) {
    const std::optional<std::uint64_t>& value = *members[i].second;
    // value refers into budgets rather than into the loop's locals, so the lambda's reference
    // stays valid when write_object_members calls it after the loop.
    written[i] = JsonMember{members[i].first, [&value](JsonWriter& w) { write_optional_u64(w, value); }};
  }
  write_object_members(writer, order, written);
}

bool write_json(JsonWriter& writer, const CapabilityRequest& request, MemberOrder order) {
  // Only writing the parameters value can make the result false.
  bool finite = true;
  JsonMember members[] = {
      {"id", [&](JsonWriter& w) { w.write_string(request.id); }},
      {"required", [&](JsonWriter& w) { w.write_bool(request.required); }},
      {"parameters", [&](JsonWriter& w) { finite = w.write_value(request.parameters); }},
  };
  write_object_members(writer, order, members);
  // True only if the writer's write_value call for parameters returned true.
  return finite;
}

bool write_json(JsonWriter& writer, const ObservationRequest& request, MemberOrder order) {
  bool finite = true;
  // One member {"<key>": ...} objects and the nested objects are written
  // through member lists too, so that both orders come from one list each.
  auto object = [order](JsonWriter& w, std::span<JsonMember> members) { write_object_members(w, order, members); };
  const NormalizedEventRequest& normalized = request.normalized_events;
  const NativeEvidenceRequest& native = request.native_evidence;
  JsonMember normalized_members[] = {
      {"events", [&](JsonWriter& w) { finite = w.write_value(to_json(normalized.events)) && finite; }},
      {"access_detail", [&](JsonWriter& w) { w.write_string(spelling(normalized.access_detail)); }},
      {"state_diffs", [&](JsonWriter& w) { w.write_bool(normalized.state_diffs); }},
  };
  JsonMember native_members[] = {
      {"enabled", [&](JsonWriter& w) { w.write_bool(native.enabled); }},
      {"all", [&](JsonWriter& w) { w.write_bool(native.all); }},
      {"kinds",
       [&](JsonWriter& w) {
         // Kinds are written in list order, exactly as stored.
         w.begin_array();
         for (const std::string& kind : native.kinds) w.write_string(kind);
         w.end_array();
       }},
  };
  JsonMember members[] = {
      {"schema_version", [&](JsonWriter& w) { write_schema_version(w, request.schema_version); }},
      {"guarantee", [&](JsonWriter& w) { w.write_string(spelling(request.guarantee)); }},
      {"normalized_events", [&](JsonWriter& w) { object(w, normalized_members); }},
      {"capabilities",
       [&](JsonWriter& w) {
         w.begin_array();
         for (const CapabilityRequest& capability : request.capabilities) {
           // write_json is called before && so every capability is written even after an earlier
           // one returned false.
           finite = write_json(w, capability, order) && finite;
         }
         w.end_array();
       }},
      {"native_evidence", [&](JsonWriter& w) { object(w, native_members); }},
      {"frames",
       [&](JsonWriter& w) {
         // This object has a single member, so it is written directly and no member order applies.
         w.begin_object();
         w.key("capture");
         w.write_string(spelling(request.frames.capture));
         w.end_object();
       }},
      {"snapshots",
       [&](JsonWriter& w) {
         w.begin_object();
         w.key("capture");
         // The capture value comes from to_json, either a string or an every_steps object.
         finite = w.write_value(to_json(request.snapshots.capture)) && finite;
         w.end_object();
       }},
      {"input_value_evidence",
       [&](JsonWriter& w) {
         w.begin_object();
         w.key("enabled");
         w.write_bool(request.input_value_evidence.enabled);
         w.end_object();
       }},
      {"budgets", [&](JsonWriter& w) { write_json(w, request.budgets, order); }},
      {"overflow", [&](JsonWriter& w) { w.write_string(spelling(request.overflow)); }},
  };
  // The nested member lists go through the same object helper, so they follow the same order as
  // the top-level members.
  object(writer, members);
  // True only if every write_value call and every capability write along the way returned true.
  return finite;
}

}  // namespace lumivar
