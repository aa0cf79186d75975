#pragma once
// The prepared run identity as JSON, written member by member: in key order
// (at every level) inside the run-started record and the execution request,
// whose canonical JSON it is part of, and in its own member order for run
// files meant to be read by people.

#include "lumivar_core/encoding/json_writer.hpp"
#include "lumivar_core/event/json_members.hpp"
#include "lumivar_core/run_identity/prepared_run_identity.hpp"

namespace lumivar {

// False when a structured value inside holds a non-finite float (a checked
// identity never does); the writer then holds partial output.
[[nodiscard]] bool write_json(JsonWriter& writer, const PreparedRunIdentity& identity, MemberOrder order);

}  // namespace lumivar
