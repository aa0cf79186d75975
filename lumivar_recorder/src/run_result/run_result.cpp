/*
 * Settles a finished run into a RunResult and writes that result as one JSON object. settle_run
 * finishes the evidence stream first. It then fills the machine outcome from the session's summary
 * or error, and then either finalizes the file recorder or records why it was skipped. The Python
 * sinks are flushed last. write_run_result emits the six top-level members through small helpers,
 * each of which writes its "status" key after its sibling keys so every object stays in byte order
 * of keys. run_result_json wraps this in a compact writer and turns a false return into an error.
 */
#include "lumivar_recorder/run_result/run_result.hpp"

#include <utility>

#include "lumivar_core/emission/emission_records.hpp"
#include "lumivar_core/event/json_members.hpp"

namespace lumivar::recorder {
namespace {

// The outcomes of a run that did not reach the recorder's finalization.
void settle_unfinalized(RunResult& result, bool recorder_requested, const char* reason) {
  // Publication follows finalization: on every skipped path publication is false and
  // published_path stays unset, so the JSON shows published_run as null.
  if (recorder_requested) {
    result.recorder_finalization.status = RecorderFinalizationStatus::kNotFinalized;
    result.recorder_finalization.text = reason;
    result.publication = {false, "recorder was not finalized"};
  } else {
    // The reason text is ignored on this branch, which is why settle_run can pass an empty string
    // when no recorder was requested.
    result.recorder_finalization.status = RecorderFinalizationStatus::kNotRequested;
    result.publication = {false, "file recorder was not requested"};
  }
}

// Reached only for a completed run whose receipt was delivered and whose file_sink is non-null. On
// failure, the sink's error message becomes the finalization text and published_path stays unset.
void finalize_recorder(RunResult& result, lumivar::recorder::FileSink& file_sink,
                       const std::optional<std::string>& output_path) {
  auto published = file_sink.finalize();
  if (!published) {
    result.recorder_finalization.status = RecorderFinalizationStatus::kFailed;
    result.recorder_finalization.text = published.error().message;
    result.publication = {false, "recorder finalization failed"};
    return;
  }
  result.recorder_finalization.status = RecorderFinalizationStatus::kFinalized;
  result.recorder_finalization.receipt = std::move(*published);
  result.publication = {true, ""};
  // Set only here, after a successful finalize, so published_path is present exactly when
  // publication.published is true.
  result.published_path = output_path;
}

// Callers write this last, since "status" sorts after "details", "message" and "result".
void write_status(lumivar::JsonWriter& writer, std::string_view status) {
  writer.key("status");
  writer.write_string(status);
}

// {"<key>": text}
void write_one_text_object(lumivar::JsonWriter& writer, std::string_view key, std::string_view text) {
  writer.begin_object();
  writer.key(key);
  writer.write_string(text);
  writer.end_object();
}

// The keys "capabilities" and "common" are already in byte order. Each capability is reduced to
// its schema id and version.
void write_summary(lumivar::JsonWriter& writer, const chip8::bundle::RunSummary& summary) {
  writer.begin_object();
  writer.key("capabilities");
  writer.begin_array();
  for (const chip8::bundle::CapabilitySummary& capability : summary.capabilities) {
    writer.begin_object();
    writer.key("schema");
    lumivar::write_schema_id_and_version(writer, capability.schema.id, capability.schema.version);
    writer.end_object();
  }
  writer.end_array();
  writer.key("common");
  lumivar::write_run_finished_common(writer, summary.common);
  writer.end_object();
}

void write_machine_execution(lumivar::JsonWriter& writer, const MachineExecutionOutcome& outcome) {
  writer.begin_object();
  writer.key("result");
  if (outcome.status == MachineExecutionStatus::kCompleted) {
    // The summary is dereferenced without a check. settle_run sets it in the same branch that sets
    // kCompleted.
    write_summary(writer, *outcome.summary);
    write_status(writer, "completed");
  } else {
    write_one_text_object(writer, "message", outcome.message);
    // Any status other than kCompleted and kFailed is written as interrupted_by_evidence_failure.
    write_status(writer,
                 outcome.status == MachineExecutionStatus::kFailed ? "failed" : "interrupted_by_evidence_failure");
  }
  writer.end_object();
}

void write_publication(lumivar::JsonWriter& writer, const PublicationOutcome& outcome) {
  writer.begin_object();
  // A published outcome carries no details, so it serializes as {"status":"published"}.
  if (!outcome.published) {
    writer.key("details");
    write_one_text_object(writer, "reason", outcome.reason);
  }
  write_status(writer, outcome.published ? "published" : "not_published");
  writer.end_object();
}

void write_recorder_finalization(lumivar::JsonWriter& writer, const RecorderFinalizationOutcome& outcome) {
  writer.begin_object();
  // Each case that has a result writes "result" before "status" to keep byte order. kNotRequested
  // writes only the status.
  switch (outcome.status) {
    case RecorderFinalizationStatus::kNotRequested: write_status(writer, "not_requested"); break;
    case RecorderFinalizationStatus::kFinalized:
      writer.key("result");
      // A receipt is present whenever the status is kFinalized, because finalize_recorder sets
      // both together.
      lumivar::recorder::write_recorder_receipt(writer, *outcome.receipt, lumivar::MemberOrder::KeyOrder);
      write_status(writer, "finalized");
      break;
    case RecorderFinalizationStatus::kNotFinalized:
      writer.key("result");
      write_one_text_object(writer, "reason", outcome.text);
      write_status(writer, "not_finalized");
      break;
    case RecorderFinalizationStatus::kFailed:
      writer.key("result");
      write_one_text_object(writer, "message", outcome.text);
      write_status(writer, "failed");
      break;
  }
  writer.end_object();
}

}  // namespace

RunResult settle_run(const lumivar::Result<chip8::bundle::RunSummary>& summary, lumivar::BudgetedSink& stream,
                     lumivar::recorder::PythonSinkSet& python_sinks, lumivar::recorder::FileSink* file_sink,
                     const std::optional<std::string>& output_path) {
  RunResult result;
  // Only a non-null file_sink counts as a requested recorder. An output_path on its own does not.
  const bool recorder_requested = file_sink != nullptr;
  // The stream is finished before any branching, so the receipt is sent down the stream whether
  // the run failed or completed.
  auto receipt = stream.finish();
  // If finishing fails, a freshly built receipt is kept instead. The failure member of whichever
  // receipt is kept then decides how a failed run is classified below.
  result.evidence_fulfillment = receipt ? std::move(*receipt) : stream.build_receipt();
  // Example: an error summary with a receipt whose failure is set gives
  // kInterruptedByEvidenceFailure. The same error with no receipt failure gives kFailed.
  if (!summary) {
    result.machine_execution.status = result.evidence_fulfillment.failure
                                          ? MachineExecutionStatus::kInterruptedByEvidenceFailure
                                          : MachineExecutionStatus::kFailed;
    result.machine_execution.message = summary.error().message;
    settle_unfinalized(result, recorder_requested, "execution did not reach recorder finalization");
  } else {
    result.machine_execution.status = MachineExecutionStatus::kCompleted;
    result.machine_execution.summary = *summary;
    // A completed run whose receipt could not be emitted never finalizes the recorder, even when
    // one was requested.
    if (!receipt) {
      settle_unfinalized(result, recorder_requested, "evidence receipt emission failed");
    } else if (!recorder_requested) {
      settle_unfinalized(result, false, "");
    } else {
      finalize_recorder(result, *file_sink, output_path);
    }
  }
  (void)python_sinks.flush();
  result.python_sink_delivery = python_sinks.report();
  return result;
}

bool write_run_result(lumivar::JsonWriter& writer, const RunResult& result,
                      std::optional<std::string_view> evidence_receipt_json) {
  // The top-level keys go in byte order: evidence_fulfillment, machine_execution, publication,
  // published_run, python_sink_delivery, recorder_finalization.
  writer.begin_object();
  writer.key("evidence_fulfillment");
  if (evidence_receipt_json) {
    // The text is spliced in unchanged, so it must already match this writer's style and key
    // order. Nothing here reformats it.
    writer.write_raw(*evidence_receipt_json);
  } else {
    lumivar::write_evidence_receipt(writer, result.evidence_fulfillment, lumivar::MemberOrder::KeyOrder);
  }
  writer.key("machine_execution");
  write_machine_execution(writer, result.machine_execution);
  writer.key("publication");
  write_publication(writer, result.publication);
  writer.key("published_run");
  if (result.published_path) {
    writer.begin_object();
    writer.key("path");
    writer.write_string(*result.published_path);
    writer.key("published");
    writer.write_bool(true);
    writer.end_object();
  } else {
    writer.write_null();
  }
  writer.key("python_sink_delivery");
  // This is the only step that can fail. Returning early leaves the outer object unclosed, which
  // is why the writer then holds partial output.
  if (!writer.write_value(lumivar::recorder::to_json(result.python_sink_delivery))) return false;
  writer.key("recorder_finalization");
  write_recorder_finalization(writer, result.recorder_finalization);
  writer.end_object();
  return true;
}

lumivar::Result<std::string> run_result_json(const RunResult& result) {
  lumivar::JsonWriter writer(lumivar::JsonStyle::compact);
  // write_run_result fails only on the delivery report's value, so this is the one error this
  // function produces.
  if (!write_run_result(writer, result)) {
    return lumivar::fail("cannot convert the run result to JSON: non-finite float");
  }
  return writer.take();
}

}  // namespace lumivar::recorder
