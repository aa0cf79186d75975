/*
 * Turns a run's emissions into a run directory built in a staging directory and published by one
 * rename. RunStarted must come first: start() checks that the target is missing, makes the parent
 * and staging root, allocates a staging directory, writes the manifest and opens the segment
 * writer. Later records go to the segments and one evidence receipt is written; finalize()
 * finishes the segments, writes the recorder receipt, publishes and verifies the result. A failure
 * in record_capability_outputs, which returns nothing, is kept and returned by the next emit or
 * finalize.
 */
#include "lumivar_recorder/publication/file_sink.hpp"

#include <utility>

#include "lumivar_core/event/json_members.hpp"
#include "lumivar_recorder/file_system/paths.hpp"
#include "lumivar_recorder/publication/run_files.hpp"
#include "lumivar_recorder/publication/run_verification.hpp"
#include "lumivar_recorder/segment/recorded_record.hpp"

namespace lumivar::recorder {
namespace {

constexpr std::string_view kNotStarted = "file sink received an emission before RunStarted";

// Pretty JSON in document order, ending in a newline; the recorder receipt below is written the
// same way.
std::string evidence_receipt_file_text(const EvidenceReceipt& receipt) {
  JsonWriter writer(JsonStyle::pretty);
  write_evidence_receipt(writer, receipt, MemberOrder::DocumentOrder);
  std::string text = writer.take();
  text.push_back('\n');
  return text;
}

std::string recorder_receipt_file_text(const RecorderReceipt& receipt) {
  JsonWriter writer(JsonStyle::pretty);
  write_recorder_receipt(writer, receipt, MemberOrder::DocumentOrder);
  std::string text = writer.take();
  text.push_back('\n');
  return text;
}

}  // namespace

FileSink::FileSink(FileSystem& file_system, FileSinkSettings settings)
    : file_system_(&file_system), settings_(std::move(settings)) {}

Result<void> FileSink::emit(const OwnedEmission& emission) {
  // RunStarted is handled before the other checks, so a second one reaches start() and is refused
  // there.
  if (emission.kind() == EmissionKind::RunStarted) return start(emission.get<RunStartedRecord>());
  // Once a capability output has failed to write, every later emission returns that failure.
  if (retained_failure_) return std::unexpected(*retained_failure_);
  if (!manifest_) return fail(std::string(kNotStarted));
  switch (emission.kind()) {
    case EmissionKind::EvidenceReceipt: return publish_evidence_receipt(emission.get<EvidenceReceipt>());
    // RunFinished writes nothing; the run is completed by finalize().
    case EmissionKind::RunFinished: return {};
    default: return write_record(*RecordedRecord::of_emission(emission));
  }
}

void FileSink::record_capability_outputs(std::span<const CapabilityOutput> outputs) {
  if (retained_failure_) return;
  // Before RunStarted there is no segment writer, so the call is kept as a failure instead.
  if (!manifest_) {
    retained_failure_ = Error{std::string(kNotStarted)};
    return;
  }
  for (const CapabilityOutput& output : outputs) {
    if (Result<void> written = write_record(RecordedRecord::of_capability_output(output)); !written) {
      // The rest of this call is skipped; the failure surfaces later.
      retained_failure_ = std::move(written.error());
      return;
    }
  }
}

// Callers check manifest_ first, and start() sets segments_ before manifest_.
Result<void> FileSink::write_record(const RecordedRecord& record) { return segments_->write(record); }

Result<void> FileSink::start(const RunStartedRecord& started) {
  if (run_started_seen_) return fail("file sink received more than one RunStarted");
  // Set before any check, so any later RunStarted fails even when this start() fails.
  run_started_seen_ = true;
  ReferenceRunManifest manifest = build_run_manifest(started, settings_.machine_version, settings_.limits);
  if (auto valid = validate_run_manifest(manifest); !valid) return valid;

  const std::string& target = settings_.output_path;
  SystemResult<PathKind> existing = file_system_->path_kind(target);
  if (!existing) return io_failed(existing.error());
  // An existing path of any kind, a dangling symbolic link included, is refused before anything is
  // made.
  if (*existing != PathKind::Missing) return fail("published run directory already exists");
  std::optional<std::string> parent = parent_directory(target);
  // The empty path and the root have no parent.
  if (!parent) return fail("published run path has no parent directory");
  if (SystemResult<void> made = create_directories(*file_system_, *parent); !made) return io_failed(made.error());
  // The staging root sits in the target's own parent, so the final rename moves a directory beside
  // its target.
  const std::string staging_root = join_path(*parent, kStagingDirectoryName);
  if (SystemResult<void> made = create_directories(*file_system_, staging_root); !made) {
    return io_failed(made.error());
  }
  Result<std::string> staging = allocate_staging_directory(*file_system_, staging_root);
  if (!staging) return std::unexpected(std::move(staging.error()));
  staging_directory_ = std::move(*staging);

  Result<std::string> text = run_manifest_file_text(manifest);
  if (!text) return codec_failed(text.error().message);
  if (auto written = write_run_file(*file_system_, join_path(staging_directory_, kManifestFileName), *text); !written) {
    return written;
  }
  // The segment writer is made only after the manifest is written, and manifest_ is set last, so a
  // start() failing earlier leaves the sink unstarted.
  segments_.emplace(*file_system_, staging_directory_, settings_.limits,
                    requested_channel_flags(manifest.requested_channels));
  manifest_ = std::move(manifest);
  return {};
}

Result<void> FileSink::publish_evidence_receipt(const EvidenceReceipt& receipt) {
  // Validated against the manifest first; a second receipt is refused even when identical.
  if (auto valid = validate_evidence_receipt_for(receipt, *manifest_); !valid) return valid;
  if (evidence_receipt_) return fail("evidence receipt was published more than once");
  if (auto written = write_run_file(*file_system_, join_path(staging_directory_, kEvidenceReceiptFileName),
                                    evidence_receipt_file_text(receipt));
      !written) {
    return written;
  }
  // Kept to refuse a second one and to give finalize its status.
  evidence_receipt_ = receipt;
  return {};
}

Result<RecorderReceipt> FileSink::finalize() {
  if (retained_failure_) return std::unexpected(*retained_failure_);
  if (!manifest_) return fail("file sink did not receive RunStarted");
  if (!evidence_receipt_) return fail("cannot finalize recorder before publishing evidence receipt");
  // Open segments are finished before the stats are read, so the receipt counts all of them.
  if (auto finished = segments_->finish_open_segments(); !finished) return std::unexpected(finished.error());
  Result<RecorderReceipt> receipt = complete_recorder_receipt(segments_->stats(), evidence_receipt_->status);
  if (!receipt) return receipt;
  if (auto valid = validate_recorder_receipt(*receipt); !valid) return std::unexpected(valid.error());
  if (auto written = write_run_file(*file_system_, join_path(staging_directory_, kRecorderReceiptFileName),
                                    recorder_receipt_file_text(*receipt));
      !written) {
    return std::unexpected(written.error());
  }
  // Every file is already in staging, so the target appears complete at the rename.
  if (auto published = publish(); !published) return std::unexpected(published.error());
  // Reads the run back from the target path, after it is published.
  if (auto verified = verify_published_run(*file_system_, settings_.output_path); !verified) {
    return std::unexpected(verified.error());
  }
  return receipt;
}

Result<void> FileSink::publish() {
  // Synchronising the staging directory first puts its entries on storage before the rename makes
  // them visible.
  if (SystemResult<void> synced = file_system_->sync_directory(staging_directory_); !synced) {
    return io_failed(synced.error());
  }
  const std::string& target = settings_.output_path;
  // A target that appeared since start() makes this fail with EEXIST or ENOTEMPTY instead of being
  // replaced.
  if (SystemResult<void> renamed = file_system_->rename_no_replace(staging_directory_, target); !renamed) {
    return io_failed(renamed.error());
  }
  // start() found the parent, so there is one.
  const std::string parent = parent_directory(target).value_or(std::string());
  // An empty parent is the current directory, opened as "."; syncing it makes the rename durable.
  if (SystemResult<void> synced = file_system_->sync_directory(parent.empty() ? "." : parent); !synced) {
    // The rename is not known to be durable, and the run is reported as not
    // published: take it back so the target holds nothing, as a failed run
    // promises, and a later run to the same path can publish.
    (void)file_system_->rename_no_replace(target, staging_directory_);
    return io_failed(synced.error());
  }
  return {};
}

}  // namespace lumivar::recorder
