/*
 * Derives a run's live-input interface from its input catalog, and rechecks an interface that was
 * prepared earlier.
 */
#include "lumivar_core/run_identity/input_interface.hpp"

#include <format>

#include "lumivar_core/configuration/contract_forms.hpp"

namespace lumivar {

Result<PreparedInputInterface> prepare_input_interface(const InputCatalog& catalog) {
  // The catalog is checked before any entry is taken, so a bad catalog yields no partial
  // interface.
  if (auto checked = check_input_catalog(catalog); !checked) return std::unexpected(checked.error());
  PreparedInputInterface interface;
  for (const InputDeclaration& declaration : catalog.inputs) {
    // Declarations without live delivery are left out. A catalog with none gives an empty map, for
    // which declares_live_inputs is false.
    if (!declaration.delivery_modes.live) continue;
    // std::map::emplace keeps the first entry for a repeated ID.
    interface.live_inputs.emplace(
        declaration.id, PreparedLiveInput{declaration.id, declaration.payload_schema, declaration.coordinate_policy});
  }
  return interface;
}

Result<void> check_input_interface(const PreparedInputInterface& interface) {
  for (const auto& [key, input] : interface.live_inputs) {
    // The map key and the entry's own ID are separate copies, so a hand-built interface can
    // disagree.
    if (key != input.input_id) {
      return fail(std::format("prepared live-input map key {} does not match entry {}", key, input.input_id));
    }
    if (auto checked = check_schema_id(input.payload_schema, "prepared live-input payload"); !checked) return checked;
    if (auto checked = check_coordinate_policy(input.coordinate_policy); !checked) return checked;
  }
  return {};
}

}  // namespace lumivar
