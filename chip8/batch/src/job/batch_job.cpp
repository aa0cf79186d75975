#include "chip8_batch/job/batch_job.hpp"

#include <string>
#include <utility>

#include "chip8_batch/job/collecting_sink.hpp"
#include "chip8_bundle/emulator_session/chip8_session.hpp"
#include "lumivar_core/emission/budgeted_sink.hpp"
#include "lumivar_core/event/json_members.hpp"
#include "lumivar_core/receipt/evidence_receipt.hpp"

namespace chip8::batch {
namespace {

// The producer version execute_prepared gives the budgeted sink: receipts
// carry it, so the batch must give the same.
constexpr const char* kProducerVersion = "chip8-python-bundle";

JobOutcome failed_job(JobErrorKind kind, std::string message) {
  JobOutcome outcome;
  outcome.error = JobError{kind, std::move(message)};
  return outcome;
}

// Features execute_prepared refuses before anything runs, with its message.
std::optional<std::string> unavailable_feature(const bundle::PreparedRunRecord& record) {
  if (record.prepared_observation.request.snapshots.capture.kind != lumivar::SnapshotCaptureKind::None) {
    return "execute_prepared cannot capture session snapshots yet in this build of lumivar_chip8; "
           "request snapshot capture \"none\"";
  }
  return std::nullopt;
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

// The machine_execution member of execute_prepared's run result.
lumivar::JsonValue machine_execution(const lumivar::Result<bundle::RunSummary>& summary,
                                     bool interrupted_by_evidence_failure) {
  return written_tree([&](lumivar::JsonWriter& writer) {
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
    writer.write_string(summary                            ? "completed"
                        : interrupted_by_evidence_failure ? "interrupted_by_evidence_failure"
                                                          : "failed");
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
  if (auto refused = unavailable_feature(*record)) return failed_job(JobErrorKind::kNotImplementedError, *refused);
  auto session = bundle::create_session(*record, *contract_.live_inputs);
  if (!session) return failed_job(JobErrorKind::kValueError, session.error().message);

  CollectingSink collector;
  auto stream = lumivar::BudgetedSink::create(record->request.observation, record->request.run_id,
                                              std::string(contract_.machine_id()), kProducerVersion,
                                              lumivar::DownstreamSinks{nullptr, &collector});
  if (!stream) return failed_job(JobErrorKind::kRuntimeError, stream.error().message);

  const auto summary = session->execute(*stream);
  lumivar::EvidenceReceipt receipt;
  bool interrupted = false;
  if (summary) {
    auto finished = stream->finish();
    receipt = finished ? std::move(*finished) : stream->build_receipt();
  } else {
    receipt = stream->build_receipt();
    interrupted = receipt.failure.has_value();
  }

  JobOutcome outcome;
  outcome.machine_execution = machine_execution(summary, interrupted);
  outcome.evidence_receipt =
      written_tree([&](lumivar::JsonWriter& writer) { lumivar::write_evidence_receipt(writer, receipt); });
  outcome.capability_outputs = std::move(collector.outputs);
  outcome.capability_receipts = std::move(collector.receipts);
  if (options.detailed_coverage) outcome.coverage = detailed_coverage(session->emulator().statistics());
  return outcome;
}

}  // namespace chip8::batch
