/*
 * Validates a normalizer's capability catalog and writes capability schemas, selectors and
 * dependencies as JSON. check_normalizer_catalog walks the capabilities in order. For each one it
 * checks the ID's form and uniqueness, then each dependency through check_dependency, then the
 * output type. It returns the first failure it meets, so the order of the checks decides which
 * message a malformed catalog gets. Input-value selectors must appear without repeats and in
 * ascending order, which gives each selector list one canonical form.
 */
#include "lumivar_core/observation/normalizer_catalog.hpp"

#include <format>
#include <set>
#include <type_traits>

#include "lumivar_core/configuration/contract_forms.hpp"
#include "lumivar_core/identifier/identifier.hpp"

namespace lumivar {
namespace {

// Text counts as blank when trimming Unicode white space leaves nothing, so a string of only tabs
// or ideographic spaces is refused like an empty one.
bool is_blank(std::string_view text) { return trim_unicode_white_space(text).empty(); }

// "normalizer capability <id> <problem>"
std::unexpected<Error> capability_failure(std::string_view capability, std::string_view problem) {
  return fail(std::format("normalizer capability {} {}", capability, problem));
}

// Kind texts are checked only for blankness and repeats; whether they name real kinds is not
// judged here. The string_views in seen point into kinds, which outlives the set.
Result<void> check_event_kind_list(std::string_view capability, const std::vector<std::string>& kinds) {
  std::set<std::string_view> seen;
  for (const std::string& kind : kinds) {
    if (is_blank(kind)) {
      return capability_failure(capability, "has an empty event-kind prerequisite");
    }
    // insert returns false in second when the text is already present, which is how a repeat is
    // detected.
    if (!seen.insert(kind).second) {
      return capability_failure(capability, "repeats an event-kind prerequisite");
    }
  }
  return {};
}

// Requires at least one selector. Each selector must differ from its predecessor and sort after
// it: {key.a, key.b} passes, while {key.b, key.a} fails the order check.
Result<void> check_selectors(std::string_view capability, const std::vector<InputValueSelector>& selectors) {
  if (selectors.empty()) {
    return capability_failure(capability, "has an empty input-value prerequisite");
  }
  std::set<InputValueSelector> seen;
  for (std::size_t i = 0; i < selectors.size(); ++i) {
    // Repeats are tested before order at each position, so {A, F, A} reports a repeat even though
    // it is also out of order.
    if (!seen.insert(selectors[i]).second) {
      return capability_failure(capability, "repeats an input-value selector");
    }
    if (i > 0 && selectors[i] < selectors[i - 1]) {
      return capability_failure(capability, "has non-canonical input-value selectors");
    }
  }
  return {};
}

// Dispatches on the variant alternative. Alternatives with nothing to check here (normalized
// events, normalized state, frames, snapshots, final state) pass unchecked.
Result<void> check_dependency(std::string_view capability, const CapabilityDependency& dependency) {
  if (const auto* kinds = std::get_if<NormalizedEventKindsDependency>(&dependency)) {
    return check_event_kind_list(capability, kinds->kinds);
  }
  if (const auto* kinds = std::get_if<NativeEventKindsDependency>(&dependency)) {
    return check_event_kind_list(capability, kinds->kinds);
  }
  if (const auto* native = std::get_if<NativeEvidenceDependency>(&dependency)) {
    if (is_blank(native->schema_id)) {
      return capability_failure(capability, "has an empty native-evidence schema");
    }
    return {};
  }
  if (const auto* input = std::get_if<InputValueEvidenceDependency>(&dependency)) {
    return check_selectors(capability, input->selectors);
  }
  if (const auto* other = std::get_if<CapabilityIdDependency>(&dependency)) {
    // A capability reference is checked only for identifier form; whether that ID exists in the
    // catalog is not checked here.
    return validate_identifier("capability ID", other->id);
  }
  return {};
}

JsonValue string_array(const std::vector<std::string>& texts) {
  JsonArray array;
  array.reserve(texts.size());
  for (const std::string& text : texts) array.emplace_back(text);
  return array;
}

// Wraps a value as a one-member object keyed by the tag, the shape used for dependencies that
// carry data.
JsonValue tagged(std::string tag, JsonValue value) { return JsonObject{{std::move(tag), std::move(value)}}; }

}  // namespace

// An ID selector compares against the input's ID. A family selector matches only when the input
// has a family equal to the value, so an input without a family never matches by family.
bool selector_matches(const InputValueSelector& selector, const SelectableInput& input) {
  switch (selector.kind) {
    case InputValueSelectorKind::InputId: return input.id == selector.value;
    case InputValueSelectorKind::SchemaFamily: return input.schema_family && *input.schema_family == selector.value;
  }
  // Reached only for a selector kind outside the enumerators.
  return false;
}

// Linear search for an exact ID match. It returns a pointer into capabilities, valid while that
// vector is unchanged, or nullptr when no entry matches. A prefix of an ID does not match.
const NormalizerCapability* NormalizerCatalog::find(std::string_view id) const {
  for (const NormalizerCapability& entry : capabilities) {
    if (entry.capability.id == id) return &entry;
  }
  return nullptr;
}

Result<void> check_normalizer_catalog(const NormalizerCatalog& catalog) {
  // The schema version is checked first, so a catalog of another version is refused even if it has
  // other faults.
  if (catalog.schema_version != kNormalizerCatalogSchemaVersion) {
    return unsupported_schema_failure("normalizer catalog", schema_version_structured_text(catalog.schema_version),
                                      schema_version_structured_text(kNormalizerCatalogSchemaVersion));
  }
  if (is_blank(catalog.normalizer_id)) return fail("normalizer catalog has an empty normalizer ID");
  if (is_blank(catalog.normalizer_version)) return fail("normalizer catalog has an empty normalizer version");
  std::set<std::string_view> seen;
  for (const NormalizerCapability& entry : catalog.capabilities) {
    const std::string& id = entry.capability.id;
    // ID form is checked before uniqueness, and uniqueness before the capability's dependencies,
    // so a repeated ID is reported even when its dependencies are also bad.
    if (auto valid = validate_identifier("capability ID", id); !valid) return valid;
    if (!seen.insert(id).second) {
      return fail(std::format("normalizer catalog declares capability {} more than once", id));
    }
    for (const CapabilityDependency& dependency : entry.dependencies) {
      // Dependencies are checked in list order, and the first failing one ends the walk.
      if (auto checked = check_dependency(id, dependency); !checked) return checked;
    }
    // The output type is checked only after all of the capability's dependencies pass.
    if (is_blank(entry.output_type)) return capability_failure(id, "has an empty output type");
  }
  return {};
}

JsonValue to_json(const CapabilitySchema& schema) {
  return JsonObject{{"id", schema.id}, {"version", to_json(schema.version)}};
}

JsonValue to_json(const InputValueSelector& selector) {
  // Any kind other than InputId is written as schema_family.
  std::string kind = selector.kind == InputValueSelectorKind::InputId ? "input_id" : "schema_family";
  return JsonObject{{"kind", std::move(kind)}, {"value", selector.value}};
}

JsonValue to_json(const CapabilityDependency& dependency) {
  // Dependencies with no data become bare strings; those with data become one-member objects keyed
  // by their tag.
  return std::visit(
      [](const auto& d) -> JsonValue {
        using T = std::decay_t<decltype(d)>;
        if constexpr (std::is_same_v<T, NormalizedEventsDependency>) {
          return "normalized_events";
        } else if constexpr (std::is_same_v<T, NormalizedEventKindsDependency>) {
          return tagged("normalized_event_kinds", JsonObject{{"kinds", string_array(d.kinds)}});
        } else if constexpr (std::is_same_v<T, NormalizedStateDependency>) {
          return tagged("normalized_state", JsonObject{{"read", d.read},
                                                       {"write", d.write},
                                                       {"state_diffs", d.state_diffs},
                                                       {"access", std::string(spelling(d.access))}});
        } else if constexpr (std::is_same_v<T, NativeEvidenceDependency>) {
          return tagged("native_evidence", JsonObject{{"schema_id", d.schema_id}});
        } else if constexpr (std::is_same_v<T, NativeEventKindsDependency>) {
          return tagged("native_event_kinds", JsonObject{{"kinds", string_array(d.kinds)}});
        } else if constexpr (std::is_same_v<T, FramesDependency>) {
          return tagged("frames", JsonObject{{"capture", std::string(spelling(d.capture))}});
        } else if constexpr (std::is_same_v<T, SnapshotsDependency>) {
          return tagged("snapshots", JsonObject{{"capture", std::string(spelling(d.capture))}});
        } else if constexpr (std::is_same_v<T, FinalStateDependency>) {
          return "final_state";
        } else if constexpr (std::is_same_v<T, InputValueEvidenceDependency>) {
          JsonArray selectors;
          for (const InputValueSelector& selector : d.selectors) selectors.push_back(to_json(selector));
          return tagged("input_value_evidence", JsonObject{{"selectors", std::move(selectors)}});
        } else {
          // The remaining alternative, the capability reference, is written as {"capability": id}.
          return tagged("capability", d.id);
        }
      },
      dependency);
}

}  // namespace lumivar
