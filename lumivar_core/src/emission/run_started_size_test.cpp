/*
 * Checks run_started_record_size against the length of the text write_run_started_record actually
 * writes, in orders chosen to exercise the per-thread memo. Each request is measured right after
 * one that may have been kept, so a stale kept length would show up as a mismatch. The cases cover
 * every member that can differ between runs, schedules too long to keep, and floats that compare
 * equal but are written differently.
 */
#include "lumivar_core/emission/run_started_size.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "lumivar_core/run_identity/run_contract_testing.hpp"
#include "lumivar_core/schedule/execution_request_testing.hpp"

namespace lumivar {
namespace {

// The reference length: the full canonical text is written and its size taken, with no memo
// involved.
std::uint64_t written_length(const RunStartedRecord& record) {
  JsonWriter writer(JsonStyle::canonical);
  EXPECT_TRUE(write_run_started_record(writer, record));
  return writer.take().size();
}

// Each change is measured right after the unchanged request, so a member left
// out of the kept part would be answered from the memo with the old length.
TEST(RunStartedRecordSize, EqualsTheWrittenLengthWhateverChangesBetweenRuns) {
  InputSchedule schedule = empty_input_schedule();
  schedule.entries = {testing::test_key_entry(0, 2, true)};
  const ExecutionRequest base = testing::prepared_test_request("run-1", {0x12, 0x00, 0xA0}, schedule);

  using Change = std::function<void(ExecutionRequest&)>;
  // One change per member of the written record, per-run and shared, plus removing the prepared
  // identity, which makes run_started_record_size measure the whole record without consulting the
  // memo.
  const std::vector<std::pair<std::string, Change>> changes = {
      {"nothing", [](ExecutionRequest&) {}},
      {"run ID", [](ExecutionRequest& r) { r.run_id = "a much longer run ID \"quoted\""; }},
      {"artifact",
       [](ExecutionRequest& r) {
         // Only per-run values change here, the artifact and both byte fields of the identity, so
         // the memo kept for the base can answer and must add the new lengths of these values.
         r.artifact.assign(700, 0xFF);
         r.prepared_run_identity->artifact_identity.canonical_value = r.artifact;
         r.prepared_run_identity->canonical_bytes.assign(900, 7);
       }},
      {"machine ID", [](ExecutionRequest& r) { r.machine_id = "other"; }},
      {"configuration",
       [](ExecutionRequest& r) {
         r.configuration = testing::test_configuration({{"seed", StructuredValue::unsigned_integer(12345)}});
       }},
      {"schedule",
       [](ExecutionRequest& r) { r.input_schedule.entries.push_back(testing::test_key_entry(1, 9, false)); }},
      {"observation", [](ExecutionRequest& r) { r.observation.budgets.max_native_events = 100000; }},
      {"controls", [](ExecutionRequest& r) { r.execution_controls.frame_limit = 1200; }},
      {"observation ID",
       [](ExecutionRequest& r) { r.prepared_observation_id = ContentDigest::sha256(Sha256Digest{}); }},
      {"artifact schema", [](ExecutionRequest& r) { r.prepared_run_identity->artifact_identity.schema.id += ".x"; }},
      {"machine identity",
       [](ExecutionRequest& r) { r.prepared_run_identity->machine_identity.emulator_version = "99.0.0-long"; }},
      {"prepared configuration",
       [](ExecutionRequest& r) { r.prepared_run_identity->configuration.canonical_bytes.push_back(1); }},
      {"resolved schedule",
       [](ExecutionRequest& r) { r.prepared_run_identity->resolved_input_schedule.entries.clear(); }},
      {"input interface",
       [](ExecutionRequest& r) { r.prepared_run_identity->prepared_input_interface.live_inputs.clear(); }},
      {"prepared controls", [](ExecutionRequest& r) { r.prepared_run_identity->execution_controls.step_limit = 77; }},
      {"no identity", [](ExecutionRequest& r) { r.prepared_run_identity.reset(); }},
  };
  for (const auto& [name, change] : changes) {
    // Measuring the base first refreshes the memo with it wherever it can be kept, so the changed
    // request is compared against the base.
    const RunStartedRecord unchanged = run_started_record(base);
    EXPECT_EQ(run_started_record_size(unchanged), written_length(unchanged)) << "before " << name;
    ExecutionRequest changed = base;
    change(changed);
    const RunStartedRecord record = run_started_record(changed);
    // The first measurement of the changed request either misses the memo or is answered from it;
    // the second repeats it after the changed request itself may have been kept, so both paths are
    // checked.
    EXPECT_EQ(run_started_record_size(record), written_length(record)) << name;
    EXPECT_EQ(run_started_record_size(record), written_length(record)) << name << ", measured again";
  }
}

// A long schedule is measured but not kept; the next request is measured
// against what was kept before it or afresh, never against the long one.
TEST(RunStartedRecordSize, LongSchedulesAreMeasuredEveryTime) {
  InputSchedule schedule = empty_input_schedule();
  // 2000 entries, well above the 1024 that may be kept.
  for (std::uint64_t frame = 0; frame < 2000; ++frame) {
    schedule.entries.push_back(testing::test_key_entry(frame, frame, frame % 2 == 0));
  }
  const ExecutionRequest long_request = testing::prepared_test_request("run-1", {0x12, 0x00}, schedule);
  ExecutionRequest short_request = long_request;
  short_request.input_schedule.entries.resize(3);
  // Trace: the long request is measured and nothing is kept; the short one is measured and kept;
  // the long one misses against it, clears the memo and again keeps nothing; the next long one
  // finds no memo; the final short one is measured afresh.
  const std::vector<const ExecutionRequest*> order = {&long_request, &short_request, &long_request, &long_request,
                                                      &short_request};
  for (const ExecutionRequest* request : order) {
    const RunStartedRecord record = run_started_record(*request);
    EXPECT_EQ(run_started_record_size(record), written_length(record));
  }
}

// 0.0 and -0.0 compare equal but are written differently, so a request
// holding a float is never answered from what was kept for an equal one.
TEST(RunStartedRecordSize, EqualFloatsWrittenDifferentlyAreMeasuredApart) {
  ExecutionRequest zero = testing::prepared_test_request("run-1", {0x12, 0x00}, empty_input_schedule());
  zero.configuration = testing::test_configuration({{"gain", StructuredValue::floating(0.0)}});
  ExecutionRequest negative_zero = zero;
  negative_zero.configuration = testing::test_configuration({{"gain", StructuredValue::floating(-0.0)}});
  // Asserting equality shows that comparing members alone could not tell these requests apart.
  ASSERT_EQ(zero, negative_zero);
  // Zero, negative zero, zero: a request holding a float is never kept, so each one is measured in
  // full.
  for (const ExecutionRequest* request : std::vector<const ExecutionRequest*>{&zero, &negative_zero, &zero}) {
    const RunStartedRecord record = run_started_record(*request);
    EXPECT_EQ(run_started_record_size(record), written_length(record));
  }
}

}  // namespace
}  // namespace lumivar
