#pragma once
// The run result of an execution, settled once the session has returned:
// what became of the machine run, the evidence stream, the file recorder and
// the Python sinks. execute_prepared hands it to Python and the batch job
// keeps it, both as the same JSON (every object's keys in byte order).

#include <optional>
#include <string_view>
#include <string>

#include "chip8_bundle/emulator_session/run_summary.hpp"
#include "lumivar_core/emission/budgeted_sink.hpp"
#include "lumivar_core/encoding/json_writer.hpp"
#include "lumivar_core/error/error.hpp"
#include "lumivar_core/receipt/evidence_receipt.hpp"
#include "lumivar_recorder/publication/file_sink.hpp"
#include "lumivar_recorder/publication/recorder_receipt.hpp"
#include "lumivar_recorder/python_sink/python_sink_set.hpp"

namespace lumivar::recorder {

enum class MachineExecutionStatus { kCompleted, kFailed, kInterruptedByEvidenceFailure };

struct MachineExecutionOutcome {
  MachineExecutionStatus status = MachineExecutionStatus::kFailed;
  std::optional<chip8::bundle::RunSummary> summary;  // when completed
  std::string message;                               // otherwise
};

enum class RecorderFinalizationStatus { kNotRequested, kFinalized, kNotFinalized, kFailed };

struct RecorderFinalizationOutcome {
  RecorderFinalizationStatus status = RecorderFinalizationStatus::kNotRequested;
  std::optional<lumivar::recorder::RecorderReceipt> receipt;  // when finalized
  std::string text;                                           // the reason of not_finalized, the message of failed
};

struct PublicationOutcome {
  bool published = false;
  std::string reason;  // when not published
};

struct RunResult {
  lumivar::EvidenceReceipt evidence_fulfillment;
  MachineExecutionOutcome machine_execution;
  PublicationOutcome publication;
  std::optional<std::string> published_path;
  lumivar::recorder::PythonSinkDeliveryReport python_sink_delivery;
  RecorderFinalizationOutcome recorder_finalization;
};

// Settles a run whose session returned `summary`. The evidence receipt goes
// down the stream whatever the summary, so a healthy sink's last record is the
// receipt; when forwarding it fails, the receipt built afterwards reports that
// failure. Only a completed run with its receipt delivered finalizes the file
// recorder (`file_sink`, null when no output path was given; its run directory
// is then published at `output_path`). The Python sinks' last batch is flushed
// last: a failure there shows only in their delivery report.
[[nodiscard]] RunResult settle_run(const lumivar::Result<chip8::bundle::RunSummary>& summary,
                                   lumivar::BudgetedSink& stream, lumivar::recorder::PythonSinkSet& python_sinks,
                                   lumivar::recorder::FileSink* file_sink,
                                   const std::optional<std::string>& output_path);

// The result as one JSON object. False when it holds a non-finite float (the
// writer then holds partial output). `evidence_receipt_json`, when given, is
// result.evidence_fulfillment's text as write_evidence_receipt writes it in
// key order and the writer's style (the evidence receipt record's payload for
// a canonical writer), written as it stands instead of a second time.
[[nodiscard]] bool write_run_result(lumivar::JsonWriter& writer, const RunResult& result,
                                    std::optional<std::string_view> evidence_receipt_json = std::nullopt);

// Compact JSON of the result; an error when it holds a non-finite float.
[[nodiscard]] lumivar::Result<std::string> run_result_json(const RunResult& result);

}  // namespace lumivar::recorder
