#pragma once
// The length of a run-started record's canonical JSON text, without writing
// the text. A search or a batch starts very many runs from the same documents,
// and most of the record (configuration, schedule, observation, the prepared
// input interface) is then the same from run to run: only the run ID, the
// artifact's length and the artifact's bytes (twice, inside the prepared run
// identity) change. Their lengths are added to that of the rest, which is
// measured once and kept for the last such request on this thread.

#include <cstdint>

#include "lumivar_core/emission/emission_records.hpp"

namespace lumivar {

// write_run_started_record's text length in the canonical style. The record's
// request must have passed the execution-request checks (no non-finite float).
[[nodiscard]] std::uint64_t run_started_record_size(const RunStartedRecord& record);

}  // namespace lumivar
