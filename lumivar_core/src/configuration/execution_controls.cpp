/*
 * Checks run limits against a bundle's execution-limit catalog and builds their prepared form.
 * prepare_execution_controls first runs check_execution_limit_catalog on the catalog. It then
 * walks the bundle limits in the caller's order, so the first failing limit in that order is the
 * one reported, and only then copies and sorts them by ID. check_prepared_execution_controls
 * rechecks just that ordering on a prepared value read back. The to_json forms write the caller's
 * unsorted controls.
 */
#include "lumivar_core/configuration/execution_controls.hpp"

#include <algorithm>
#include <format>
#include <set>

#include "lumivar_core/configuration/contract_forms.hpp"

namespace lumivar {
namespace {

// An absent limit is written as null rather than left out, so the object always carries the same
// three keys.
JsonValue optional_u64_json(const std::optional<std::uint64_t>& value) {
  return value ? JsonValue(*value) : JsonValue(nullptr);
}

JsonValue controls_json(const std::optional<std::uint64_t>& frame_limit, const std::optional<std::uint64_t>& step_limit,
                        const std::vector<BundleExecutionLimit>& bundle_limits) {
  JsonArray limits;
  limits.reserve(bundle_limits.size());
  // Bundle limits are written in the order given; only the prepared form is sorted.
  for (const BundleExecutionLimit& limit : bundle_limits) limits.push_back(to_json(limit));
  JsonObject object;
  object.emplace("frame_limit", optional_u64_json(frame_limit));
  object.emplace("step_limit", optional_u64_json(step_limit));
  object.emplace("bundle_limits", std::move(limits));
  return JsonValue(std::move(object));
}

}  // namespace

SchemaRef execution_limit_catalog_schema() { return SchemaRef{"lumivar.execution_limit_catalog", {1, 0, 0}}; }

JsonValue to_json(const BundleExecutionLimit& limit) {
  JsonObject object;
  object.emplace("limit_id", limit.limit_id);
  object.emplace("value", to_json(limit.value));
  return JsonValue(std::move(object));
}

JsonValue to_json(const ExecutionControls& controls) {
  return controls_json(controls.frame_limit, controls.step_limit, controls.bundle_limits);
}

Result<void> check_execution_limit_catalog(const ExecutionLimitCatalog& catalog) {
  const SchemaRef expected = execution_limit_catalog_schema();
  // Both ID and version must match exactly, so a catalog at 1.1.0 is refused even though the ID is
  // right.
  if (catalog.schema != expected) {
    return unsupported_schema_failure("execution-limit catalog", schema_id_and_version(catalog.schema),
                                      schema_id_and_version(expected));
  }
  // insert reports false in .second when the ID is already present, which detects repeated
  // declarations in one pass.
  std::set<std::string, std::less<>> seen;
  for (const ExecutionLimitDeclaration& declaration : catalog.limits) {
    // Each declaration is checked for value schema, then description, then repetition, so a
    // repeated declaration with a blank description reports the description.
    if (auto checked = check_schema_id(declaration.value_schema, "execution-limit value"); !checked) return checked;
    if (trim_unicode_white_space(declaration.description).empty()) {
      return fail(std::format("execution limit {} has an empty description", declaration.id));
    }
    if (!seen.insert(declaration.id).second) {
      return fail(std::format("execution-limit catalog declares {} more than once", declaration.id));
    }
  }
  return {};
}

Result<PreparedExecutionControls> prepare_execution_controls(const ExecutionControls& controls,
                                                             const ExecutionLimitCatalog& catalog) {
  // The error is rewrapped because the result types differ.
  if (auto checked = check_execution_limit_catalog(catalog); !checked) return std::unexpected(checked.error());
  std::set<std::string, std::less<>> seen;
  for (const BundleExecutionLimit& limit : controls.bundle_limits) {
    // The repeat test comes before the catalog lookup, but an undeclared ID fails the lookup on
    // its first appearance, so two copies of an undeclared limit report "unsupported", not
    // "repeat".
    if (!seen.insert(limit.limit_id).second) {
      return fail(std::format("execution controls repeat bundle limit {}", limit.limit_id));
    }
    // Linear search by ID; the catalog check above has already made declaration IDs unique, so at
    // most one can match.
    const auto declaration = std::ranges::find(catalog.limits, limit.limit_id, &ExecutionLimitDeclaration::id);
    if (declaration == catalog.limits.end()) {
      return fail(std::format("execution controls reference unsupported limit {}", limit.limit_id));
    }
    // Exact schema equality: a value tagged 2.0.0 against a declared 1.0.0 is refused.
    if (limit.value.schema != declaration->value_schema) {
      return fail(std::format("execution limit {} uses schema {}; expected {}", limit.limit_id,
                              schema_id_and_version(limit.value.schema),
                              schema_id_and_version(declaration->value_schema)));
    }
    // The typed value is validated last; for example a non-finite float is refused here.
    if (auto checked = validate_typed_structured_value(limit.value); !checked) {
      return std::unexpected(checked.error());
    }
  }
  // The frame and step limits are copied without any range check.
  PreparedExecutionControls prepared{controls.frame_limit, controls.step_limit, controls.bundle_limits};
  // IDs are unique by now, so the order is total and a stable sort is not needed.
  std::ranges::sort(prepared.bundle_limits, std::less<>{}, &BundleExecutionLimit::limit_id);
  return prepared;
}

Result<void> check_prepared_execution_controls(const PreparedExecutionControls& controls) {
  // Neighbours are compared from index 1, so an empty list or a single limit always passes.
  for (std::size_t i = 1; i < controls.bundle_limits.size(); ++i) {
    // The negated strict less-than refuses both a descending pair and an equal pair.
    if (!(controls.bundle_limits[i - 1].limit_id < controls.bundle_limits[i].limit_id)) {
      return fail("prepared bundle limits must be sorted and unique");
    }
  }
  return {};
}

}  // namespace lumivar
