#pragma once
// Typed JSON reader of the evidence receipt, for receipts read back from a
// published run directory. Members are read in any order and every member
// must be present; optional members may be null. Enumerations are their
// snake_case spellings.

#include "lumivar_core/error/error.hpp"
#include "lumivar_core/json/json_reader.hpp"
#include "lumivar_core/receipt/evidence_receipt.hpp"

namespace lumivar {

[[nodiscard]] Result<EvidenceReceipt> read_evidence_receipt(JsonReader& reader);

}  // namespace lumivar
