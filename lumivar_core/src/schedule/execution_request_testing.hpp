#pragma once
// The execution request as a JSON tree (keys in byte order), for tests: the
// request's writer must give the canonical JSON of this tree. And a request
// with the prepared run identity of the test contract.

#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "lumivar_core/run_identity/prepared_run.hpp"
#include "lumivar_core/run_identity/prepared_run_identity_testing.hpp"
#include "lumivar_core/run_identity/run_contract_testing.hpp"
#include "lumivar_core/schedule/execution_request.hpp"
#include "lumivar_core/value/json_value.hpp"

namespace lumivar::testing {

// Absent optionals are null, the artifact an array of integers.
inline JsonValue execution_request_tree(const ExecutionRequest& request) {
  JsonObject object;
  object.emplace("schema_version", to_json(request.schema_version));
  object.emplace("run_id", request.run_id);
  object.emplace("machine_id", request.machine_id);
  object.emplace("artifact", bytes_to_json(request.artifact));
  object.emplace("configuration", to_json(request.configuration));
  object.emplace("input_schedule", to_json(request.input_schedule));
  object.emplace("observation", to_json(request.observation));
  object.emplace("execution_controls", to_json(request.execution_controls));
  object.emplace("prepared_observation_id",
                 request.prepared_observation_id ? to_json(*request.prepared_observation_id) : JsonValue(nullptr));
  object.emplace("prepared_run_identity", request.prepared_run_identity
                                              ? prepared_run_identity_tree(*request.prepared_run_identity)
                                              : JsonValue(nullptr));
  return JsonValue(std::move(object));
}

// A request of the test contract's machine "test" for `rom` and `schedule`
// under the test configuration, with the identity prepare_run gives them.
inline ExecutionRequest prepared_test_request(const std::string& run_id, const ByteString& rom,
                                              const InputSchedule& schedule) {
  Result<PreparedRun> run =
      prepare_run(run_id, test_run_contract(), rom, test_configuration({}), schedule, ExecutionControls{});
  EXPECT_TRUE(run.has_value()) << run.error().message;
  ExecutionRequest request;
  request.run_id = run_id;
  request.machine_id = "test";
  request.artifact = rom;
  request.configuration = test_configuration({});
  request.input_schedule = schedule;
  if (run) request.prepared_run_identity = run->identity;
  return request;
}

}  // namespace lumivar::testing
