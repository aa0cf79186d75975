#include "lumivar_core/emission/run_started_size.hpp"

#include <optional>
#include <tuple>

#include "lumivar_core/encoding/json_writer.hpp"
#include "lumivar_core/error/error.hpp"

namespace lumivar {
namespace {

// The members that change from run to run. In canonical (compact) JSON each
// value's text does not depend on where it stands, so the record's length is
// the length of everything else plus theirs: measured here as one array of the
// four values, whose brackets and commas cost the same on every call.
std::uint64_t per_run_length(const RunStartedRecord& record) {
  const ExecutionRequest& request = *record.request;
  const PreparedRunIdentity& identity = *request.prepared_run_identity;
  JsonWriter writer = JsonWriter::measuring(JsonStyle::canonical);
  writer.begin_array();
  writer.write_u64(record.artifact_length_bytes);
  writer.write_string(request.run_id);
  writer.write_bytes(identity.artifact_identity.canonical_value);
  writer.write_bytes(identity.canonical_bytes);
  writer.end_array();
  return writer.size();
}

// Every member of the request the record writes, less the per-run ones.
auto shared_members(const ExecutionRequest& request) {
  const PreparedRunIdentity& identity = *request.prepared_run_identity;
  return std::tie(request.schema_version, request.machine_id, request.configuration, request.input_schedule,
                  request.observation, request.execution_controls, request.prepared_observation_id,
                  identity.artifact_identity.schema, identity.artifact_identity.encoding, identity.machine_identity,
                  identity.configuration, identity.resolved_input_schedule, identity.prepared_input_interface,
                  identity.execution_controls);
}

// A request with a longer key schedule is not kept: such schedules rarely
// repeat, and a copy would hold megabytes after the run.
constexpr std::size_t kMaxKeptScheduleEntries = 1024;

// The last request measured on this thread, without its per-run members, and
// the length of its record less per_run_length.
struct SharedLengthMemo {
  std::optional<ExecutionRequest> request;
  std::uint64_t length = 0;
};

struct Measured {
  std::uint64_t length = 0;
  bool has_float = false;
};

Measured measure(const RunStartedRecord& record) {
  JsonWriter writer = JsonWriter::measuring(JsonStyle::canonical);
  if (!write_run_started_record(writer, record)) {
    fatal("run-started record holds a non-finite float; its request never passed the execution-request checks");
  }
  return {writer.size(), writer.wrote_float()};
}

}  // namespace

std::uint64_t run_started_record_size(const RunStartedRecord& record) {
  const ExecutionRequest& request = *record.request;
  if (!request.prepared_run_identity) return measure(record).length;
  thread_local SharedLengthMemo memo;
  const std::uint64_t per_run = per_run_length(record);
  if (memo.request && shared_members(*memo.request) == shared_members(request)) return memo.length + per_run;
  const auto [length, has_float] = measure(record);
  memo.request.reset();
  // Equal floats may differ in length (0.0 and -0.0), so a request with one
  // is measured every time.
  if (has_float || request.input_schedule.entries.size() > kMaxKeptScheduleEntries) return length;
  // The copy keeps no artifact bytes: they are per run.
  ExecutionRequest kept = request;
  kept.artifact = {};
  kept.prepared_run_identity->artifact_identity.canonical_value = {};
  kept.prepared_run_identity->canonical_bytes = {};
  memo.request = std::move(kept);
  memo.length = length - per_run;
  return length;
}

}  // namespace lumivar
