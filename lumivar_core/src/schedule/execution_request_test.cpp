/*
 * Tests check_execution_request and write_execution_request. A table of mutations, each applied to
 * a new valid request, fixes the order in which checks fail, and each case expects one exact
 * message. The writing test compares the streamed JSON with the canonical bytes of the tree from
 * execution_request_tree. It then compares the run-started form with the plain form.
 */
#include "lumivar_core/schedule/execution_request.hpp"

#include <gtest/gtest.h>

#include <string>

#include "lumivar_core/encoding/canonical_json.hpp"
#include "lumivar_core/run_identity/run_contract_testing.hpp"
#include "lumivar_core/schedule/execution_request_testing.hpp"

namespace lumivar {
namespace {

using SV = StructuredValue;

// The machine ID matches the test contract's machine, so an identity from test_identity passes the
// cross-check; bundle limits and both prepared fields are left at their defaults.
ExecutionRequest valid_request() {
  ExecutionRequest request;
  request.run_id = "run-1";
  request.machine_id = "testmachine";
  request.artifact = {0x00, 0xE0};
  request.configuration = testing::test_configuration({});
  request.input_schedule = empty_input_schedule();
  return request;
}

// Prepares the run with the same run ID, artifact bytes, configuration and empty schedule that
// valid_request uses.
PreparedRunIdentity test_identity() {
  auto run = prepare_run("run-1", testing::test_run_contract(), ByteString{0x00, 0xE0}, testing::test_configuration({}),
                         empty_input_schedule(), {});
  if (!run) ADD_FAILURE() << run.error().message;
  return run->identity;
}

TEST(ExecutionRequest, ValidRequestPasses) {
  EXPECT_TRUE(check_execution_request(valid_request()));
  ExecutionRequest with_identity = valid_request();
  with_identity.prepared_run_identity = test_identity();
  EXPECT_TRUE(check_execution_request(with_identity));
}

struct RequestFailure {
  const char* name;
  // This is a plain function pointer, so every case's lambda must capture nothing.
  void (*change)(ExecutionRequest&);
  std::string message;
};

TEST(ExecutionRequest, CheckFailuresInOrder) {
  const std::vector<RequestFailure> cases = {
      {"schema version before run ID",
       [](ExecutionRequest& r) {
         // This case sets two faults at once; expecting the version message shows the version is
         // checked before the run ID.
         r.schema_version = {1, 0, 1};
         r.run_id = "";
       },
       "unsupported execution-request schema 1.0.1; expected 1.0.0"},
      {"run ID",
       [](ExecutionRequest& r) {
         // A whitespace-only run ID together with an empty machine ID gives the run ID message, so
         // the run ID is checked first.
         r.run_id = "  ";
         r.machine_id = "";
       },
       "execution request has an empty run ID"},
      {"machine ID", [](ExecutionRequest& r) { r.machine_id = "\t"; }, "execution request has an empty machine ID"},
      {"configuration shape", [](ExecutionRequest& r) { r.configuration.value = SV::array({}); },
       "machine configuration value must be a string-keyed map"},
      {"schedule",
       [](ExecutionRequest& r) {
         r.input_schedule.schema.version = {2, 0, 0};
       },
       "unsupported input schedule schema lumivar.input_schedule 2.0.0; expected lumivar.input_schedule 1.0.0"},
      {"observation",
       [](ExecutionRequest& r) {
         r.observation.schema_version = {2, 0, 0};
       },
       "unsupported emission request schema 2.0.0; expected 2.1.0"},
      {"repeated bundle limit",
       [](ExecutionRequest& r) {
         // Repeating an ID fails even when the values differ; a.b appears in no catalog, and the
         // members check never looks at one.
         r.execution_controls.bundle_limits = {testing::test_limit("a.b", 1), testing::test_limit("a.b", 2)};
       },
       "execution request repeats bundle limit a.b"},
      {"bundle limit value",
       [](ExecutionRequest& r) {
         r.execution_controls.bundle_limits = {testing::test_limit("a.b", 1)};
         r.execution_controls.bundle_limits[0].value.schema.id = "";
       },
       "typed structured value has an empty schema ID"},
      {"identity bytes",
       [](ExecutionRequest& r) {
         r.prepared_run_identity = test_identity();
         // Removing one byte makes the identity's canonical bytes disagree with its envelope.
         r.prepared_run_identity->canonical_bytes.pop_back();
       },
       "prepared-run identity canonical bytes do not match envelope"},
      {"identity machine",
       [](ExecutionRequest& r) {
         r.prepared_run_identity = test_identity();
         // The identity is still valid by itself, so only the machine ID cross-check can fail.
         r.machine_id = "chip8";
       },
       "prepared run identity machine ID does not match the execution request"},
  };
  for (const RequestFailure& c : cases) {
    // Each case changes a new request, so changes never build up from one case to the next.
    ExecutionRequest request = valid_request();
    c.change(request);
    auto checked = check_execution_request(request);
    ASSERT_FALSE(checked) << c.name;
    EXPECT_EQ(checked.error().message, c.message) << c.name;
  }
}

// The writer gives the canonical JSON of the request's tree, absent identities
// as nulls; with a length it writes the run-started form instead.
TEST(ExecutionRequest, WrittenJsonIsTheCanonicalJsonOfItsTree) {
  ExecutionRequest with_identity = valid_request();
  with_identity.prepared_run_identity = test_identity();
  // With both optionals present, the writer takes its non-null branches.
  with_identity.prepared_observation_id = ContentDigest{};
  for (const ExecutionRequest& request : {valid_request(), with_identity}) {
    JsonWriter writer(JsonStyle::canonical);
    ASSERT_TRUE(write_execution_request(writer, request));
    // canonical_json_bytes sorts the tree's keys itself, so equal output confirms the writer's
    // hand-written key order and value forms.
    EXPECT_EQ(writer.view(), *canonical_json_bytes(testing::execution_request_tree(request)));
  }
  JsonWriter plain(JsonStyle::canonical);
  ASSERT_TRUE(write_execution_request(plain, valid_request()));
  // The artifact bytes 0x00 and 0xE0 are written as the integers 0 and 224.
  EXPECT_TRUE(plain.view().starts_with(R"({"artifact":[0,224],"configuration":)")) << plain.view();
  EXPECT_TRUE(plain.view().ends_with(R"("prepared_observation_id":null,"prepared_run_identity":null,"run_id":"run-1",)"
                                     R"("schema_version":{"major":1,"minor":0,"patch":0}})"))
      << plain.view();
  JsonWriter started(JsonStyle::canonical);
  // Here 2 is the artifact's length in bytes.
  ASSERT_TRUE(write_execution_request(started, valid_request(), 2));
  EXPECT_EQ(
      std::string(started.view()),
      R"({"artifact_length_bytes":2)" + std::string(plain.view().substr(plain.view().find(R"(,"configuration":)"))));
}

}  // namespace
}  // namespace lumivar
