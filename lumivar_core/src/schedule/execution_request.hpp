#pragma once
// ExecutionRequest: everything a caller asks a bundle to run, gathered in one
// document. It is assembled in memory and only ever written as JSON (its
// fingerprint names the request a session was created for).

#include <cstdint>
#include <optional>
#include <string>

#include "lumivar_core/configuration/execution_controls.hpp"
#include "lumivar_core/configuration/machine_configuration.hpp"
#include "lumivar_core/encoding/json_writer.hpp"
#include "lumivar_core/error/error.hpp"
#include "lumivar_core/observation/observation_request.hpp"
#include "lumivar_core/run_identity/prepared_run_identity.hpp"
#include "lumivar_core/schedule/input_schedule.hpp"
#include "lumivar_core/value/byte_string.hpp"
#include "lumivar_core/value/content_digest.hpp"
#include "lumivar_core/value/schema.hpp"

namespace lumivar {

inline constexpr SchemaVersion kExecutionRequestSchemaVersion{1, 0, 0};

struct ExecutionRequest {
  SchemaVersion schema_version = kExecutionRequestSchemaVersion;
  std::string run_id;
  std::string machine_id;
  ByteString artifact;
  MachineConfiguration configuration;
  InputSchedule input_schedule;
  ObservationRequest observation;
  ExecutionControls execution_controls;
  std::optional<ContentDigest> prepared_observation_id;
  std::optional<PreparedRunIdentity> prepared_run_identity;

  friend bool operator==(const ExecutionRequest&, const ExecutionRequest&) = default;
};

// The request's JSON, keys in byte order at every level (its canonical JSON
// in the canonical style): absent optionals are null, the artifact an array
// of integers. With `artifact_length` the artifact is replaced by
// "artifact_length_bytes", which is the run-started record. False for a
// non-finite float inside (the writer then holds partial output).
[[nodiscard]] bool write_execution_request(JsonWriter& writer, const ExecutionRequest& request,
                                           std::optional<std::uint64_t> artifact_length = std::nullopt);

// The request's own members, in order: schema version, run ID, machine ID,
// bundle limits (unique IDs, valid typed values). Preparation checks the
// documents itself, before them.
[[nodiscard]] Result<void> check_execution_request_members(const ExecutionRequest& request);

// check_execution_request_members, then the configuration shape, schedule,
// observation request and, when present, the prepared run identity and its
// machine ID.
[[nodiscard]] Result<void> check_execution_request(const ExecutionRequest& request);

}  // namespace lumivar
