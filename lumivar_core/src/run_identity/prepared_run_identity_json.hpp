#pragma once
// Typed JSON reader of the prepared run identity in the form write_json gives
// it (run manifests carry it): members in any order, all of them present,
// byte data as arrays of integers. Reading checks only the shape; callers
// that need a sound identity run check_prepared_run_identity afterwards.

#include "lumivar_core/error/error.hpp"
#include "lumivar_core/json/json_reader.hpp"
#include "lumivar_core/run_identity/prepared_run_identity.hpp"

namespace lumivar {

[[nodiscard]] Result<PreparedRunIdentity> read_prepared_run_identity(JsonReader& reader);

}  // namespace lumivar
