/*
 * Every piece a scripted run emits is built from one set of run, machine and version constants, so
 * the manifest made from RunStarted agrees with the sink's machine_version setting and with the
 * receipt the stream emits. record_run sends RunStarted, each channel's records in a fixed order,
 * the capability outputs and RunFinished. It then finishes the stream and finalizes the FileSink.
 * Every sequence number and payload derives from loop counters and fixed bytes, so two runs of one
 * script emit identical streams.
 */
#pragma once
// Whole runs for recorder tests and benchmarks: a scripted emission stream
// driven through a budgeted sink with the file sink in front, as a session
// drives it, and a temporary directory to publish into.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "lumivar_core/emission/budgeted_sink.hpp"
#include "lumivar_core/emission/owned_emission.hpp"
#include "lumivar_core/observation/observation_request.hpp"
#include "lumivar_core/replay/frame_artifact.hpp"
#include "lumivar_core/replay/snapshot_envelope.hpp"
#include "lumivar_core/schedule/input_schedule.hpp"
#include "lumivar_recorder/publication/file_sink.hpp"

namespace lumivar::recorder::testing {

// file_sink_test expects the value 1048576 in the manifest text, taken from these limits.
inline constexpr RecorderLimits kRunLimits{1048576, 256, 2097152, 1048576};
// file_sink_test's manifest and evidence checks repeat these identities literally, so they must
// change together.
inline constexpr std::string_view kRunId = "run-1";
inline constexpr std::string_view kMachineId = "testmachine";
inline constexpr std::string_view kMachineVersion = "test-version";
inline constexpr std::string_view kCapabilityId = "test.capability";

// A private directory under the system's temporary directory, removed with
// everything in it.
class TemporaryDirectory {
 public:
  TemporaryDirectory() {
    // mkdtemp rewrites the trailing six X characters in place, so after the call `pattern` names
    // the directory it created.
    std::string pattern = (std::filesystem::temp_directory_path() / "lumivar-recorder-XXXXXX").string();
    // With no directory there is nothing to test in, so the test aborts instead of throwing.
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  // Copying is deleted so that only one object ever removes the directory.
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
  ~TemporaryDirectory() {
    // Errors are swallowed because a destructor must not throw; a failed clean-up only leaves
    // files in the temporary directory.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  [[nodiscard]] const std::string& path() const { return path_; }
  // Joins by plain concatenation, so a name may contain slashes such as "runs/first"; no
  // directories are created here.
  [[nodiscard]] std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

// A request for every channel: all event kinds, every native kind, input
// values, frame hashes, final snapshots and one capability.
inline ObservationRequest all_channels_request() {
  ObservationRequest request;
  request.normalized_events.events = EventSelectionLevel::All;
  request.native_evidence.enabled = true;
  request.native_evidence.all = true;
  request.input_value_evidence.enabled = true;
  request.frames.capture = FrameCapture::Hashes;
  request.snapshots.capture.kind = SnapshotCaptureKind::Final;
  // Requests kCapabilityId, the same ID capability_output() produces, so the outputs match a
  // requested capability.
  request.capabilities.push_back(CapabilityRequest{std::string(kCapabilityId), false, JsonValue()});
  return request;
}

inline NormalizedEvent small_event(std::uint64_t sequence) {
  NormalizedEvent event;
  event.schema_version = {1, 0, 0};
  event.arch = std::string(kMachineId);
  event.machine_version = std::string(kMachineVersion);
  event.run_id = std::string(kRunId);
  event.sequence = sequence;
  event.step = sequence;
  event.kind = EventKindTag::StepStarted;
  return event;
}

inline NativeEvidenceRecord native_record(std::uint64_t sequence) {
  // The payload carries the sequence, so each native record differs from the others.
  NativeEvent native{SchemaRef{"test.native", {1, 0, 0}}, "test.tick", JsonValue(JsonObject{{"n", sequence}})};
  return native_evidence_record(std::string(kRunId), std::string(kMachineId), std::string(kMachineVersion),
                                std::move(native), sequence, sequence);
}

inline InputApplication input_application(std::uint64_t ordinal) {
  // Uses the caller's ordinal both as the schedule entry and as the frame coordinate; record_run
  // passes its loop index, not the shared sequence.
  return InputApplication{"test.key.a", SchemaRef{"test.key.application", {1, 0, 0}}, InputSource::scheduled(ordinal),
                          InputCoordinate::frame(ordinal),
                          TypedInputPayload{SchemaRef{"test.key", {1, 0, 0}}, StructuredValue::boolean(true)}};
}

inline FrameArtifact frame_hash(std::uint64_t sequence) {
  // Thirty-two bytes filled with the low byte of the sequence, so fingerprints repeat every 256
  // frames.
  return frame_artifact_fingerprint(SchemaRef{"test.frame", {1, 0, 0}}, std::string(kRunId), std::string(kMachineId),
                                    std::string(kMachineVersion), sequence, sequence, sequence,
                                    ByteString(32, static_cast<std::uint8_t>(sequence)));
}

inline SnapshotEnvelope snapshot(std::uint64_t sequence) {
  return snapshot_envelope(SchemaRef{"test.state", {1, 0, 0}}, std::string(kRunId), std::string(kMachineId),
                           std::string(kMachineVersion), sequence, sequence, ByteString(100, 0xAB));
}

inline CapabilityOutput capability_output() {
  // The capability test expects a record of this output to be 173 logical bytes.
  return CapabilityOutput{CapabilitySchema{std::string(kCapabilityId), {1, 0, 0}},
                          JsonValue(JsonObject{{"count", 3}, {"ratio", 0.5}})};
}

inline RunStartedRecord run_started(const ObservationRequest& request) {
  ExecutionRequest execution;
  execution.schema_version = {1, 0, 0};
  execution.run_id = std::string(kRunId);
  execution.machine_id = std::string(kMachineId);
  // A two-byte zero artifact and an empty schedule keep the request minimal.
  execution.artifact = ByteString(2, 0);
  execution.input_schedule = empty_input_schedule();
  execution.observation = request;
  return run_started_record(execution);
}

// What a scripted run emits, in this order.
struct RunScript {
  // These defaults give eleven records across six channels, which the first test counts.
  ObservationRequest request = all_channels_request();
  std::uint64_t events = 3;
  std::uint64_t native_records = 2;
  std::uint64_t input_values = 2;
  std::uint64_t frames = 2;
  std::uint64_t snapshots = 1;
  std::uint64_t capability_outputs = 1;
  RecorderLimits limits = kRunLimits;
};

// Runs the script through a budgeted sink whose file recorder is a FileSink
// publishing at `output_path`. The first emission error ends the run, as it
// ends a session; otherwise the receipt is emitted and the sink finalized.
inline Result<RecorderReceipt> record_run(FileSystem& file_system, const std::string& output_path,
                                          const RunScript& script = RunScript{}) {
  // Python delivery is null below, so the file sink is the only downstream. The stream is declared
  // after the sink, so it is destroyed first and never outlives the sink it points to.
  FileSink file_sink(file_system, FileSinkSettings{output_path, script.limits, std::string(kMachineVersion)});
  auto stream = BudgetedSink::create(script.request, std::string(kRunId), std::string(kMachineId),
                                     std::string(kMachineVersion), DownstreamSinks{&file_sink, nullptr});
  if (!stream) return std::unexpected(stream.error());
  // A failure to build an emission is returned just like a refused emission.
  auto send = [&](Result<OwnedEmission> emission) -> Result<void> {
    if (!emission) return std::unexpected(emission.error());
    return stream->emit(*emission);
  };
  if (auto sent = send(OwnedEmission::run_started(run_started(script.request))); !sent)
    return std::unexpected(sent.error());
  // One counter is shared by events, native records, frames and snapshots; input values use their
  // own loop index.
  std::uint64_t sequence = 0;
  for (std::uint64_t i = 0; i < script.events; ++i) {
    if (auto sent = send(OwnedEmission::event(small_event(sequence++))); !sent) return std::unexpected(sent.error());
  }
  for (std::uint64_t i = 0; i < script.native_records; ++i) {
    if (auto sent = send(OwnedEmission::native_evidence(native_record(sequence++))); !sent) {
      return std::unexpected(sent.error());
    }
  }
  for (std::uint64_t i = 0; i < script.input_values; ++i) {
    if (auto sent = send(OwnedEmission::input_value_evidence(input_application(i))); !sent) {
      return std::unexpected(sent.error());
    }
  }
  for (std::uint64_t i = 0; i < script.frames; ++i) {
    if (auto sent = send(OwnedEmission::frame(frame_hash(sequence++))); !sent) return std::unexpected(sent.error());
  }
  for (std::uint64_t i = 0; i < script.snapshots; ++i) {
    if (auto sent = send(OwnedEmission::snapshot(snapshot(sequence++))); !sent) return std::unexpected(sent.error());
  }
  // Capability outputs go before RunFinished. A write failure here is not returned but retained by
  // the sink, and it surfaces at the next send, at finish or at finalize.
  const std::vector<CapabilityOutput> outputs(script.capability_outputs, capability_output());
  stream->record_capability_outputs(outputs);
  // `sequence` is now the first unused number, so RunFinished follows every record in order.
  if (auto sent = send(OwnedEmission::run_finished(RunFinishedRecord{{sequence, 1, "Completed", true}})); !sent) {
    return std::unexpected(sent.error());
  }
  // Finishing emits the evidence receipt to the file sink, and finalize refuses to run without it.
  if (auto receipt = stream->finish(); !receipt) return std::unexpected(receipt.error());
  return file_sink.finalize();
}

}  // namespace lumivar::recorder::testing
