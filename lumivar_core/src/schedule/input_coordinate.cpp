/*
 * Converts input coordinates and coordinate policies into JSON and structured values, and checks
 * them. A coordinate is a variant of four numeric kinds plus a bundle-defined kind. Its kind text
 * comes from a table indexed by the variant's alternative, and std::visit with Overloaded chooses
 * the form for each kind. A policy pairs a schema with a boundary, and each fixed boundary
 * requires one fixed schema at version 1.0.0. match_coordinate checks the policy first, then
 * checks that the coordinate's kind agrees with the boundary, and for bundle-defined coordinates
 * its schema as well.
 */
#include "lumivar_core/schedule/input_coordinate.hpp"

#include <format>

#include "lumivar_core/configuration/contract_forms.hpp"
#include "lumivar_core/encoding/canonical_structured_bytes.hpp"

namespace lumivar {
namespace {

// Merges the lambdas into one overload set for std::visit, which needs a callable for every
// variant alternative.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

JsonValue tagged(std::string_view kind, JsonObject value) {
  JsonObject object;
  object.emplace("kind", std::string(kind));
  object.emplace("value", std::move(value));
  return JsonValue(std::move(object));
}

// one_member("frame", 12) gives {"frame": 12}, which tagged wraps into {"kind": "frame", "value":
// {"frame": 12}}.
JsonObject one_member(std::string_view name, std::uint64_t n) {
  JsonObject object;
  object.emplace(std::string(name), n);
  return object;
}

}  // namespace

std::string_view coordinate_kind_text(const InputCoordinate& coordinate) {
  // The table is indexed by the variant's alternative index, so its entries must follow the
  // alternative order, from 0 for frame to 4 for bundle_defined. A new alternative needs an entry
  // at its own position.
  static constexpr std::string_view kKinds[] = {"frame", "step", "cycle", "tick", "bundle_defined"};
  return kKinds[coordinate.value.index()];
}

JsonValue to_json(const InputCoordinate& coordinate) {
  const std::string_view kind = coordinate_kind_text(coordinate);
  // Each fixed kind puts its number under a member named after the kind.
  return std::visit(Overloaded{
                        [&](const FrameCoordinate& c) { return tagged(kind, one_member("frame", c.frame)); },
                        [&](const StepCoordinate& c) { return tagged(kind, one_member("step", c.step)); },
                        [&](const CycleCoordinate& c) { return tagged(kind, one_member("cycle", c.cycle)); },
                        [&](const TickCoordinate& c) { return tagged(kind, one_member("tick", c.tick)); },
                        [&](const BundleDefinedCoordinate& c) {
                          // A bundle-defined coordinate puts its schema and value inside "value"
                          // in place of a number.
                          JsonObject value;
                          value.emplace("schema", to_json(c.schema));
                          value.emplace("value", to_json(c.value));
                          return tagged(kind, std::move(value));
                        },
                    },
                    coordinate.value);
}

// Unlike in the JSON form, a fixed kind puts its number directly under "value": frame 12 becomes
// {"kind": "frame", "value": 12}.
StructuredValue coordinate_structured_value(const InputCoordinate& coordinate) {
  StructuredMap map;
  map.emplace("kind", StructuredValue::text(std::string(coordinate_kind_text(coordinate))));
  std::visit(Overloaded{
                 [&](const FrameCoordinate& c) { map.emplace("value", StructuredValue::unsigned_integer(c.frame)); },
                 [&](const StepCoordinate& c) { map.emplace("value", StructuredValue::unsigned_integer(c.step)); },
                 [&](const CycleCoordinate& c) { map.emplace("value", StructuredValue::unsigned_integer(c.cycle)); },
                 [&](const TickCoordinate& c) { map.emplace("value", StructuredValue::unsigned_integer(c.tick)); },
                 [&](const BundleDefinedCoordinate& c) {
                   map.emplace("schema", schema_structured_value(c.schema));
                   map.emplace("value", c.value);
                 },
             },
             coordinate.value);
  return StructuredValue::map(std::move(map));
}

Result<void> check_input_coordinate(const InputCoordinate& coordinate) {
  const auto* bundle_defined = coordinate.get_if<BundleDefinedCoordinate>();
  // Fixed kinds carry only a number, so they pass at once.
  if (bundle_defined == nullptr) return {};
  if (auto checked = check_schema_id(bundle_defined->schema, "bundle-defined input coordinate"); !checked) {
    return checked;
  }
  // The schema ID is checked before the value, so an empty ID is reported even when the value is
  // also bad.
  return check_canonical_structured(bundle_defined->value);
}

std::string_view boundary_json_text(CoordinateBoundary boundary) {
  switch (boundary) {
    case CoordinateBoundary::FrameStart: return "frame_start";
    case CoordinateBoundary::Step: return "step";
    case CoordinateBoundary::Cycle: return "cycle";
    case CoordinateBoundary::Tick: return "tick";
    case CoordinateBoundary::BundleDefined: return "bundle_defined";
  }
  // The switch has no default case; control gets here only for a value outside the enumerators.
  fatal("coordinate boundary out of range");
}

std::string_view boundary_message_text(CoordinateBoundary boundary) {
  switch (boundary) {
    case CoordinateBoundary::FrameStart: return "FrameStart";
    case CoordinateBoundary::Step: return "Step";
    case CoordinateBoundary::Cycle: return "Cycle";
    case CoordinateBoundary::Tick: return "Tick";
    case CoordinateBoundary::BundleDefined: return "BundleDefined";
  }
  fatal("coordinate boundary out of range");
}

namespace {

// The ID of required_policy_schema(boundary), whose version is always 1.0.0;
// a view, so checks compare against it without building a SchemaRef.
std::string_view required_policy_schema_id(CoordinateBoundary boundary) {
  switch (boundary) {
    case CoordinateBoundary::FrameStart: return "lumivar.coordinate.frame";
    case CoordinateBoundary::Step: return "lumivar.coordinate.step";
    case CoordinateBoundary::Cycle: return "lumivar.coordinate.cycle";
    case CoordinateBoundary::Tick: return "lumivar.coordinate.tick";
    // BundleDefined falls through to fatal, so callers must rule it out first, as
    // check_coordinate_policy does.
    case CoordinateBoundary::BundleDefined: break;
  }
  fatal("a bundle-defined coordinate boundary has no fixed policy schema");
}

// required_policy_schema and check_coordinate_policy both use this, so they name the same version.
constexpr SchemaVersion kRequiredPolicyVersion{1, 0, 0};

}  // namespace

// Calling this with BundleDefined ends in fatal.
SchemaRef required_policy_schema(CoordinateBoundary boundary) {
  return {std::string(required_policy_schema_id(boundary)), kRequiredPolicyVersion};
}

JsonValue to_json(const CoordinatePolicy& policy) {
  JsonObject object;
  object.emplace("schema", to_json(policy.schema));
  // The boundary is written in its JSON spelling; for example, FrameStart becomes "frame_start".
  object.emplace("boundary", std::string(boundary_json_text(policy.boundary)));
  return JsonValue(std::move(object));
}

StructuredValue policy_structured_value(const CoordinatePolicy& policy) {
  StructuredMap map;
  map.emplace("schema", schema_structured_value(policy.schema));
  // Uses the same spelling as the JSON form, so both forms name a boundary the same way.
  map.emplace("boundary", StructuredValue::text(std::string(boundary_json_text(policy.boundary))));
  return StructuredValue::map(std::move(map));
}

Result<void> check_coordinate_policy(const CoordinatePolicy& policy) {
  // The empty-ID check applies to every boundary, bundle-defined included.
  if (schema_id_is_empty(policy.schema.id)) return fail("coordinate policy has an empty schema ID");
  // A bundle-defined policy accepts any non-empty schema; matching then requires the coordinate to
  // carry that exact schema.
  if (policy.boundary == CoordinateBoundary::BundleDefined) return {};
  // Both ID and version must match: "lumivar.coordinate.frame" at 1.1.0 on a FrameStart policy
  // fails, and the message names 1.0.0 as expected.
  if (policy.schema.id != required_policy_schema_id(policy.boundary) ||
      policy.schema.version != kRequiredPolicyVersion) {
    const SchemaRef required = required_policy_schema(policy.boundary);
    return fail(std::format("coordinate policy schema {} does not match {} boundary; expected {}",
                            schema_ref_structured_text(policy.schema), boundary_message_text(policy.boundary),
                            schema_ref_structured_text(required)));
  }
  return {};
}

Result<void> match_coordinate(const InputCoordinate& coordinate, const CoordinatePolicy& policy) {
  // A malformed policy is reported as malformed before any kind is compared.
  if (auto checked = check_coordinate_policy(policy); !checked) return checked;
  bool matches = false;
  switch (policy.boundary) {
    case CoordinateBoundary::FrameStart: matches = coordinate.get_if<FrameCoordinate>() != nullptr; break;
    case CoordinateBoundary::Step: matches = coordinate.get_if<StepCoordinate>() != nullptr; break;
    case CoordinateBoundary::Cycle: matches = coordinate.get_if<CycleCoordinate>() != nullptr; break;
    case CoordinateBoundary::Tick: matches = coordinate.get_if<TickCoordinate>() != nullptr; break;
    case CoordinateBoundary::BundleDefined: {
      const auto* bundle_defined = coordinate.get_if<BundleDefinedCoordinate>();
      // The whole SchemaRef must be equal, not only its ID.
      matches = bundle_defined != nullptr && bundle_defined->schema == policy.schema;
      break;
    }
  }
  if (!matches) {
    // For example, a step coordinate under a frame-start policy gives "input coordinate does not
    // match FrameStart policy lumivar.coordinate.frame".
    return fail(std::format("input coordinate does not match {} policy {}", boundary_message_text(policy.boundary),
                            policy.schema.id));
  }
  return {};
}

}  // namespace lumivar
