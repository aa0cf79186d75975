#include "lumivar_core/run_identity/machine_identity.hpp"

#include <format>

#include "lumivar_core/configuration/contract_forms.hpp"

namespace lumivar {

// Checks that a machine identity names its machine, all three versions and its contract schema,
// returning the first failure.
Result<void> check_machine_identity(const MachineIdentity& identity) {
  if (trim_unicode_white_space(identity.machine_id).empty()) return fail("machine identity has an empty machine ID");
  // The table pairs each version with the word used in its message. A blank machine version
  // reports an empty machine version only after the bundle version has passed.
  const std::pair<const std::string*, const char*> versions[] = {
      {&identity.bundle_version, "bundle"},
      {&identity.machine_version, "machine"},
      {&identity.emulator_version, "emulator"},
  };
  for (const auto& [version, word] : versions) {
    if (trim_unicode_white_space(*version).empty()) {
      return fail(std::format("machine identity has an empty {} version", word));
    }
  }
  return check_schema_id(identity.contract_schema, "machine contract identity");
}

}  // namespace lumivar
