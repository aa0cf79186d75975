#include "chip8_batch/job/batch_job.hpp"

#include <string>
#include <utility>

#include "chip8_batch/job/collecting_sink.hpp"
#include "chip8_bundle/emulator_session/chip8_session.hpp"
#include "lumivar_core/emission/budgeted_sink.hpp"
#include "lumivar_core/event/json_members.hpp"
#include "lumivar_core/receipt/evidence_receipt.hpp"
#include "lumivar_recorder/python_sink/python_sink_set.hpp"

namespace chip8::batch {
namespace {

// The producer version and Python delivery limits of execute_prepared:
// receipts and the delivery report show them, so the batch uses the same.
constexpr const char* kProducerVersion = "chip8-python-bundle";
constexpr lumivar::recorder::PythonBatchLimits kPythonBatchLimits{32, 262144};

JobOutcome failed_job(JobErrorKind kind, std::string message) {
  JobOutcome outcome;
  outcome.error = JobError{kind, std::move(message)};
  return outcome;
}

void write_summary(lumivar::JsonWriter& writer, const bundle::RunSummary& summary) {
  writer.begin_object();
  writer.key("capabilities");
  writer.begin_array();
  for (const bundle::CapabilitySummary& capability : summary.capabilities) {
    writer.begin_object();
    writer.key("schema");
    writer.begin_object();
    writer.key("id");
    writer.write_string(capability.schema.id);
    writer.key("version");
    lumivar::write_schema_version(writer, capability.schema.version);
    writer.end_object();
    writer.end_object();
  }
  writer.end_array();
  writer.key("common");
  writer.begin_object();
  writer.key("boot_success");
  writer.write_bool(summary.common.boot_success);
  writer.key("cycles");
  writer.write_u64(summary.common.cycles);
  writer.key("frames");
  writer.write_u64(summary.common.frames);
  writer.key("termination");
  writer.write_string(summary.common.termination);
  writer.end_object();
  writer.end_object();
}

enum class ExecutionStatus { kCompleted, kFailed, kInterruptedByEvidenceFailure };

// The run result of execute_prepared, members in key order, for a run without
// a run directory.
lumivar::JsonValue run_result(const lumivar::EvidenceReceipt& receipt,
                              const lumivar::Result<bundle::RunSummary>& summary, ExecutionStatus status,
                              const lumivar::recorder::PythonSinkDeliveryReport& delivery) {
  return written_tree([&](lumivar::JsonWriter& writer) {
    writer.begin_object();
    writer.key("evidence_fulfillment");
    lumivar::write_evidence_receipt(writer, receipt, lumivar::MemberOrder::KeyOrder);
    writer.key("machine_execution");
    writer.begin_object();
    writer.key("result");
    if (summary) {
      write_summary(writer, *summary);
    } else {
      writer.begin_object();
      writer.key("message");
      writer.write_string(summary.error().message);
      writer.end_object();
    }
    writer.key("status");
    writer.write_string(status == ExecutionStatus::kCompleted ? "completed"
                        : status == ExecutionStatus::kFailed  ? "failed"
                                                              : "interrupted_by_evidence_failure");
    writer.end_object();
    writer.key("publication");
    writer.begin_object();
    writer.key("details");
    writer.begin_object();
    writer.key("reason");
    writer.write_string("file recorder was not requested");
    writer.end_object();
    writer.key("status");
    writer.write_string("not_published");
    writer.end_object();
    writer.key("published_run");
    writer.write_null();
    writer.key("python_sink_delivery");
    if (!writer.write_value(lumivar::recorder::to_json(delivery))) lumivar::fatal("delivery report holds a float");
    writer.key("recorder_finalization");
    writer.begin_object();
    writer.key("status");
    writer.write_string("not_requested");
    writer.end_object();
    writer.end_object();
  });
}

DetailedCoverage detailed_coverage(const EmulatorStatistics& statistics) {
  return DetailedCoverage{
      statistics.coverage.executed_bitmap(),
      statistics.written_addresses.bitmap(),
      statistics.coverage.transitions(),
  };
}

}  // namespace

JobRunner::JobRunner() : contract_(bundle::build_machine_contract()) {}

JobOutcome JobRunner::run(const BatchJob& job, const BatchOptions& options) const {
  auto record = bundle::prepare_bundle_run(job.rom, job.run_id, job.documents);
  if (!record) return failed_job(JobErrorKind::kValueError, record.error().message);
  auto session = bundle::create_session(*record, *contract_.live_inputs);
  if (!session) return failed_job(JobErrorKind::kValueError, session.error().message);

  AcceptingDelivery delivery;
  auto python_sinks = lumivar::recorder::PythonSinkSet::create(delivery, kPythonBatchLimits);
  if (!python_sinks) return failed_job(JobErrorKind::kRuntimeError, python_sinks.error().message);
  CollectingSink collector(*python_sinks);
  auto stream = lumivar::BudgetedSink::create(record->request.observation, record->request.run_id,
                                              std::string(contract_.machine_id()), kProducerVersion,
                                              lumivar::DownstreamSinks{nullptr, &collector});
  if (!stream) return failed_job(JobErrorKind::kRuntimeError, stream.error().message);

  const auto summary = session->execute(*stream);
  // Settled as execute_prepared settles a run.
  lumivar::EvidenceReceipt receipt;
  ExecutionStatus status = ExecutionStatus::kCompleted;
  // Finishing forwards the receipt in both outcomes, so the record counts
  // include it for failed runs too; when forwarding fails, the receipt built
  // afterwards reports that failure.
  auto finished = stream->finish();
  receipt = finished ? std::move(*finished) : stream->build_receipt();
  if (!summary) {
    status = receipt.failure ? ExecutionStatus::kInterruptedByEvidenceFailure : ExecutionStatus::kFailed;
  }
  (void)python_sinks->flush();

  JobOutcome outcome;
  outcome.run_result = run_result(receipt, summary, status, python_sinks->report());
  outcome.capability_outputs = std::move(collector.outputs);
  outcome.capability_receipts = std::move(collector.receipts);
  for (std::size_t kind = 0; kind < kEmissionKindCount; ++kind) {
    if (collector.record_counts[kind] == 0) continue;
    outcome.record_counts.emplace_back(lumivar::spelling(static_cast<lumivar::EmissionKind>(kind)),
                                       collector.record_counts[kind]);
  }
  if (options.detailed_coverage) outcome.coverage = detailed_coverage(session->emulator().statistics());
  return outcome;
}

}  // namespace chip8::batch
