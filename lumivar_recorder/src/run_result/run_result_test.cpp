/*
 * Tests settle_run across its seven decision paths and checks run_result_json's exact output for
 * hand-built results. Each settlement case builds fresh parts: a recording sink, an optional file
 * sink under a temporary directory, a budgeted stream that forwards to the sink, and a Python sink
 * set with no sinks. It then calls settle_run and compares each outcome field with its table row.
 * The JSON test cuts off the evidence receipt with after_receipt and compares the rest byte for
 * byte, so any change to key order, nesting or status wording breaks it.
 */
#include "lumivar_recorder/run_result/run_result.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "lumivar_core/emission/emission_sink_testing.hpp"
#include "lumivar_recorder/file_system/file_system.hpp"
#include "lumivar_recorder/publication/recorded_run_testing.hpp"

namespace lumivar::recorder {
namespace {

// A Python side without sinks: the delivery report stays empty.
class NoPythonSinks final : public recorder::PythonDelivery {
 public:
  // With zero sinks the report checked below has sink_count 0, and the JSON test expects its
  // status to read not_requested.
  std::uint64_t sink_count() const override { return 0; }
  // Returns no fault for any callback.
  std::optional<recorder::DeliveryFault> deliver(recorder::PythonCallbackKind, std::string_view) override {
    return std::nullopt;
  }
};

// These fixed numbers appear verbatim in the JSON test under "common": 120 cycles, 10 frames,
// termination Completed, boot success true. The empty capabilities list serializes as [].
chip8::bundle::RunSummary completed_summary() {
  chip8::bundle::RunSummary summary;
  summary.common = lumivar::RunFinishedCommon{120, 10, "Completed", true};
  return summary;
}

// One row per settlement path. No row reaches a successful finalization, so every row expects
// publication to be false.
struct SettleCase {
  const char* name;
  bool run_failed;     // the session returned an error instead of a summary
  bool sink_fails;     // the stream's downstream sink refuses every record, the receipt included
  bool with_recorder;  // an output path was given (its run never started, so finalizing fails)
  MachineExecutionStatus machine;
  RecorderFinalizationStatus recorder;
  // A null value means the row leaves the text unchecked. The failed-finalization row's text comes
  // from the file sink and is only checked to be non-empty.
  const char* recorder_text;  // the not_finalized reason; null: not checked
  const char* publication_reason;
};

// Every path through the settlement, in the order settle_run decides them.
const SettleCase kSettleCases[] = {
    {"completed", false, false, false, MachineExecutionStatus::kCompleted, RecorderFinalizationStatus::kNotRequested,
     nullptr, "file recorder was not requested"},
    {"failed", true, false, false, MachineExecutionStatus::kFailed, RecorderFinalizationStatus::kNotRequested, nullptr,
     "file recorder was not requested"},
    {"failed with evidence failure", true, true, false, MachineExecutionStatus::kInterruptedByEvidenceFailure,
     RecorderFinalizationStatus::kNotRequested, nullptr, "file recorder was not requested"},
    {"receipt lost", false, true, false, MachineExecutionStatus::kCompleted, RecorderFinalizationStatus::kNotRequested,
     nullptr, "file recorder was not requested"},
    {"receipt lost with recorder", false, true, true, MachineExecutionStatus::kCompleted,
     RecorderFinalizationStatus::kNotFinalized, "evidence receipt emission failed", "recorder was not finalized"},
    {"failed with recorder", true, false, true, MachineExecutionStatus::kFailed,
     RecorderFinalizationStatus::kNotFinalized, "execution did not reach recorder finalization",
     "recorder was not finalized"},
    {"finalization failed", false, false, true, MachineExecutionStatus::kCompleted, RecorderFinalizationStatus::kFailed,
     nullptr, "recorder finalization failed"},
};

TEST(SettleRun, EveryOutcomeInDecisionOrder) {
  for (const SettleCase& c : kSettleCases) {
    SCOPED_TRACE(c.name);
    lumivar::testing::RecordingSink sink("python");
    // Refusing calls 0 to 3 is how this case makes the sink refuse its records, the receipt among
    // them. The settled receipt's failure member is then expected to be set.
    if (c.sink_fails) sink.fail_calls({0, 1, 2, 3}, "sink refused the record");
    recorder::testing::TemporaryDirectory root;
    std::optional<recorder::FileSink> file_sink;
    if (c.with_recorder) {
      // The sink's run directory is root/run, the same path later passed as output_path.
      file_sink.emplace(recorder::posix_file_system(),
                        recorder::FileSinkSettings{root / "run", recorder::testing::kRunLimits, "test-version"});
    }
    // The recording sink takes the second downstream slot and the first is null. Its log is
    // inspected after settling.
    auto stream = lumivar::BudgetedSink::create(lumivar::ObservationRequest{}, "run-1", "chip8", "test-version",
                                                lumivar::DownstreamSinks{nullptr, &sink});
    ASSERT_TRUE(stream) << stream.error().message;
    NoPythonSinks delivery;
    auto python_sinks = recorder::PythonSinkSet::create(delivery, recorder::PythonBatchLimits{32, 262144});
    ASSERT_TRUE(python_sinks) << python_sinks.error().message;
    // A failed run uses a fixed error message, which is compared verbatim with
    // machine_execution.message.
    const lumivar::Result<chip8::bundle::RunSummary> summary =
        c.run_failed ? lumivar::Result<chip8::bundle::RunSummary>(lumivar::fail("CHIP-8 machine stopped"))
                     : completed_summary();

    const RunResult result =
        settle_run(summary, *stream, *python_sinks, file_sink ? &*file_sink : nullptr, root / "run");
    EXPECT_EQ(result.machine_execution.status, c.machine);
    if (c.run_failed) {
      EXPECT_EQ(result.machine_execution.message, "CHIP-8 machine stopped");
      EXPECT_FALSE(result.machine_execution.summary);
    } else {
      // A completed run must carry exactly the summary it was given.
      EXPECT_EQ(result.machine_execution.summary, completed_summary());
    }
    EXPECT_EQ(result.evidence_fulfillment.failure.has_value(), c.sink_fails);
    EXPECT_EQ(result.recorder_finalization.status, c.recorder);
    if (c.recorder_text != nullptr) {
      EXPECT_EQ(result.recorder_finalization.text, c.recorder_text);
    }
    if (c.recorder == RecorderFinalizationStatus::kFailed) {
      EXPECT_FALSE(result.recorder_finalization.text.empty());
    }
    // published stays false and published_path stays unset in all seven rows, because none
    // finalizes successfully.
    EXPECT_FALSE(result.publication.published);
    EXPECT_EQ(result.publication.reason, c.publication_reason);
    EXPECT_FALSE(result.published_path);
    EXPECT_EQ(result.python_sink_delivery.sink_count, 0u);
    // The receipt went down the stream (or was refused there) in every outcome.
    ASSERT_FALSE(sink.log().empty());
    // The receipt is the last entry in the sink's log whether the sink accepted or refused it.
    EXPECT_EQ(sink.log().back(), "python:evidence_receipt");
  }
}

std::string json_of(const RunResult& result) {
  auto text = run_result_json(result);
  EXPECT_TRUE(text) << text.error().message;
  // Returning an empty string on failure lets the test continue after EXPECT_TRUE has recorded the
  // error.
  return text ? *text : std::string();
}

// Everything after the evidence receipt, which has its own writer and tests.
std::string after_receipt(const std::string& json) {
  // Cuts at the first ,"machine_execution": so the receipt's contents are not compared. If that
  // key is missing, the whole JSON is returned and the equality check fails, showing the full
  // text.
  const std::size_t at = json.find(R"(,"machine_execution":)");
  return at == std::string::npos ? json : json.substr(at);
}

// Covers the completed, interrupted, failed-finalization and published shapes. The shared delivery
// string shows the Python report's keys, which are also in byte order.
TEST(RunResultJson, OutcomesInKeyOrder) {
  RunResult completed;
  completed.machine_execution.status = MachineExecutionStatus::kCompleted;
  completed.machine_execution.summary = completed_summary();
  completed.publication = {false, "file recorder was not requested"};
  const std::string delivery =
      R"("python_sink_delivery":{"batches_delivered":0,"failure":null,"items_delivered":0,)"
      R"("logical_bytes_delivered":0,"peak_batch_items":0,"peak_batch_logical_bytes":0,"sink_count":0,)"
      R"("status":"not_requested"})";
  const std::string completed_json = json_of(completed);
  // This confirms that evidence_fulfillment is the first key of the outer object.
  EXPECT_TRUE(completed_json.starts_with(R"({"evidence_fulfillment":{)")) << completed_json;
  EXPECT_EQ(after_receipt(completed_json),
            R"(,"machine_execution":{"result":{"capabilities":[],"common":{"boot_success":true,"cycles":120,)"
            R"("frames":10,"termination":"Completed"}},"status":"completed"},)"
            R"("publication":{"details":{"reason":"file recorder was not requested"},"status":"not_published"},)"
            R"("published_run":null,)" +
                delivery + R"(,"recorder_finalization":{"status":"not_requested"}})");

  RunResult interrupted;
  // An interrupted run carries a message and no summary, so its result is written as
  // {"message":...}.
  interrupted.machine_execution = {MachineExecutionStatus::kInterruptedByEvidenceFailure, std::nullopt, "stopped"};
  interrupted.publication = {false, "recorder was not finalized"};
  interrupted.recorder_finalization = {RecorderFinalizationStatus::kNotFinalized, std::nullopt, "why"};
  EXPECT_EQ(after_receipt(json_of(interrupted)),
            R"(,"machine_execution":{"result":{"message":"stopped"},"status":"interrupted_by_evidence_failure"},)"
            R"("publication":{"details":{"reason":"recorder was not finalized"},"status":"not_published"},)"
            R"("published_run":null,)" +
                delivery + R"(,"recorder_finalization":{"result":{"reason":"why"},"status":"not_finalized"}})");

  RunResult failed_finalization;
  failed_finalization.machine_execution = {MachineExecutionStatus::kFailed, std::nullopt, "no"};
  failed_finalization.publication = {false, "recorder finalization failed"};
  // The quotes inside the failure message check string escaping: they must come out as \".
  failed_finalization.recorder_finalization = {RecorderFinalizationStatus::kFailed, std::nullopt, "disk \"full\""};
  EXPECT_EQ(after_receipt(json_of(failed_finalization)),
            R"(,"machine_execution":{"result":{"message":"no"},"status":"failed"},)"
            R"("publication":{"details":{"reason":"recorder finalization failed"},"status":"not_published"},)"
            R"("published_run":null,)" +
                delivery + R"(,"recorder_finalization":{"result":{"message":"disk \"full\""},"status":"failed"}})");

  // This copy of the completed result differs only in publication and path. A substring search
  // checks that "status":"published" has no details and that "path" comes before "published".
  RunResult published = completed;
  published.publication = {true, ""};
  published.published_path = "out/run";
  const std::string published_json = json_of(published);
  EXPECT_NE(published_json.find(R"("publication":{"status":"published"},"published_run":{"path":"out/run",)"
                                R"("published":true},)"),
            std::string::npos)
      << published_json;
}

}  // namespace
}  // namespace lumivar::recorder
