#include "chip8_batch/job/batch_job.hpp"

#include <memory>
#include <string>
#include <utility>

#include "chip8_batch/job/collecting_sink.hpp"
#include "chip8_bundle/emulator_session/chip8_session.hpp"
#include "lumivar_recorder/run_result/run_result.hpp"
#include "lumivar_core/emission/budgeted_sink.hpp"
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

DetailedCoverage detailed_coverage(const EmulatorStatistics& statistics) {
  return DetailedCoverage{
      statistics.coverage.executed_bitmap(),
      statistics.written_addresses.bitmap(),
      statistics.coverage.transitions(),
  };
}

}  // namespace

JobRunner::JobRunner() : contract_(bundle::machine_contract()) {}

JobOutcome JobRunner::run(const BatchJob& job, const BatchOptions& options) const {
  auto prepared = bundle::prepare_bundle_run(job.rom, job.run_id, job.documents);
  if (!prepared) return failed_job(JobErrorKind::kValueError, prepared.error().message);
  // Shared, as execute_prepared holds it: the session then refers to the
  // record's request instead of copying it (ROM, schedule and identity).
  const auto record = std::make_shared<const bundle::PreparedRunRecord>(std::move(*prepared));
  auto session = bundle::create_session(record, *contract_.live_inputs);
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
  // Settled as execute_prepared settles a run without a run directory.
  const lumivar::recorder::RunResult result =
      lumivar::recorder::settle_run(summary, *stream, *python_sinks, nullptr, std::nullopt);

  // The receipt in the result is nearly always the one the stream emitted,
  // whose canonical text the collector kept.
  std::optional<std::string_view> receipt_json;
  if (collector.evidence_receipt == result.evidence_fulfillment) receipt_json = collector.evidence_receipt_json;
  JobOutcome outcome;
  outcome.run_result = canonical_text([&](lumivar::JsonWriter& writer) {
    if (!lumivar::recorder::write_run_result(writer, result, receipt_json)) {
      lumivar::fatal("run result holds a non-finite float");
    }
  });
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
