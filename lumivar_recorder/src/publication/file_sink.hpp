#pragma once
// FileSink: the file recorder in front of the Python sinks. It turns a run's
// emission stream into a published run directory:
//
//   run_started       checks the target, stages a private directory
//                     "<parent>/.staging/run-<pid>-<ns>-<counter>" and writes
//                     manifest.json there
//   records           go to the channel's segment files
//   evidence_receipt  is checked against the manifest and written
//   finalize          finishes the segments, writes recorder-receipt.json,
//                     fsyncs the staging directory, renames it to the target
//                     (never replacing anything there), fsyncs the parent and
//                     reads the published directory back to verify it
//
// A reader therefore finds at the target either nothing or a complete run.
// A run that fails before it is published leaves its staging directory in
// ".staging"; later runs use other names and are not affected.
//
// Errors met while handling an emission are returned to the stream, which
// ends the run. An error while writing capability outputs cannot be returned:
// it is retained, and every later emission and the finalization return it.

#include <optional>
#include <span>
#include <string>

#include "lumivar_core/emission/emission_sink.hpp"
#include "lumivar_core/error/error.hpp"
#include "lumivar_core/receipt/evidence_receipt.hpp"
#include "lumivar_recorder/file_system/file_system.hpp"
#include "lumivar_recorder/publication/recorder_receipt.hpp"
#include "lumivar_recorder/publication/run_manifest.hpp"
#include "lumivar_recorder/segment/recorder_limits.hpp"
#include "lumivar_recorder/segment/segment_recorder.hpp"

namespace lumivar::recorder {

struct FileSinkSettings {
  std::string output_path;  // where the run directory is published, as the caller wrote it
  RecorderLimits limits;
  std::string machine_version;  // the manifest's, which the evidence receipt must repeat
};

class FileSink final : public EmissionSink {
 public:
  // `file_system` must outlive the sink.
  FileSink(FileSystem& file_system, FileSinkSettings settings);

  [[nodiscard]] Result<void> emit(const OwnedEmission& emission) override;
  void record_capability_outputs(std::span<const CapabilityOutput> outputs) override;

  // Publishes the run; the recorder receipt on success. When verification of
  // the published directory fails, the directory stays published and its
  // message is returned. A failure before the rename leaves nothing at the
  // target; so does a failure to synchronise the parent after it, which
  // moves the directory back into staging.
  [[nodiscard]] Result<RecorderReceipt> finalize();

  // The staging directory once the run started; empty before.
  [[nodiscard]] const std::string& staging_directory() const { return staging_directory_; }

 private:
  [[nodiscard]] Result<void> start(const RunStartedRecord& started);
  [[nodiscard]] Result<void> publish_evidence_receipt(const EvidenceReceipt& receipt);
  [[nodiscard]] Result<void> write_record(const RecordedRecord& record);
  [[nodiscard]] Result<void> publish();

  FileSystem* file_system_;
  FileSinkSettings settings_;
  bool run_started_seen_ = false;
  std::optional<ReferenceRunManifest> manifest_;  // set once started
  std::string staging_directory_;
  std::optional<SegmentRecorder> segments_;
  std::optional<EvidenceReceipt> evidence_receipt_;
  std::optional<Error> retained_failure_;
};

}  // namespace lumivar::recorder
