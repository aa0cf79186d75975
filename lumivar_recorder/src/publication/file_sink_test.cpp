/*
 * Tests that drive whole scripted runs through record_run into temporary directories, then inspect
 * the published tree with std::filesystem: entry names, file counts, byte-exact JSON text and the
 * recorder receipt. The protocol and evidence tests call emit and finalize on a sink directly,
 * which pins the order the sink demands: RunStarted first and only once, then the evidence receipt
 * only once, and both before finalize. FaultyFileSystem wraps the POSIX file system to count
 * creations, syncs and changing calls, to log each call, and to fail a chosen call. That lets the
 * last test fail every changing call of a run in turn.
 */
#include "lumivar_recorder/publication/file_sink.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "lumivar_recorder/file_system/faulty_file_system_testing.hpp"
#include "lumivar_recorder/publication/recorded_run_testing.hpp"
#include "lumivar_recorder/publication/run_files.hpp"
#include "lumivar_recorder/publication/run_verification.hpp"

namespace lumivar::recorder {
namespace {

namespace fs = std::filesystem;

// Collects bare filenames one level deep, without recursing. A set makes comparisons ignore
// iteration order. fs::directory_iterator throws if the directory is missing, so a call here also
// asserts that the directory exists.
std::set<std::string> names_in(const std::string& directory) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) names.insert(entry.path().filename());
  return names;
}

// Recurses so that segment files inside the per-channel subdirectories are counted.
std::size_t segment_files_in(const std::string& run) {
  std::size_t count = 0;
  for (const auto& entry : fs::recursive_directory_iterator(run)) {
    if (entry.path().extension() == ".lmvseg") ++count;
  }
  return count;
}

// Reads a whole file as text. A file that cannot be opened yields an empty string.
std::string file_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(FileSink, PublishesTheRunDocumentsAndOneDirectoryPerChannelWithRecords) {
  testing::TemporaryDirectory root;
  const std::string target = root / "runs/first";
  Result<RecorderReceipt> receipt = testing::record_run(posix_file_system(), target);
  ASSERT_TRUE(receipt) << receipt.error().message;

  // Three JSON documents plus one directory for each channel that received records.
  EXPECT_EQ(names_in(target),
            (std::set<std::string>{"manifest.json", "evidence-receipt.json", "recorder-receipt.json", "normalized",
                                   "native", "input-values", "frames", "snapshots", "capabilities"}));
  EXPECT_EQ(receipt->segment_count, 6u);
  // Six segment files plus the three documents, which makes nine.
  EXPECT_EQ(receipt->file_count, segment_files_in(target) + 3);
  // These are the RunScript defaults in order: events, native records, input values, frames,
  // snapshots and capability outputs, eleven records in all.
  EXPECT_EQ(receipt->record_count, 3u + 2 + 2 + 2 + 1 + 1);
  EXPECT_EQ(receipt->channels.size(), 6u);
  EXPECT_TRUE(validate_recorder_receipt(*receipt));
  // The staging directory moved away; its parent stays, empty.
  EXPECT_TRUE(names_in(root / "runs/.staging").empty());
  // Reads the published directory back independently of finalize's own check.
  EXPECT_TRUE(verify_published_run(posix_file_system(), target));
}

// Pins exact bytes: two-space indentation, keys in the documents' own order (run_id comes before
// machine_id, so the keys are not sorted), literal null values and exactly one trailing line feed.
TEST(FileSink, RunFilesArePrettyJsonInDocumentOrderWithOneFinalLineFeed) {
  testing::TemporaryDirectory root;
  const std::string target = root / "run";
  ASSERT_TRUE(testing::record_run(posix_file_system(), target));
  const std::string manifest = file_text(target + "/manifest.json");
  EXPECT_TRUE(
      manifest.starts_with("{\n  \"schema\": {\n    \"id\": \"lumivar.reference_run\",\n    \"version\": {\n"
                           "      \"major\": 1,\n      \"minor\": 1,\n      \"patch\": 0\n    }\n  },\n"
                           "  \"run_id\": \"run-1\",\n  \"machine_id\": \"testmachine\",\n"
                           "  \"machine_version\": \"test-version\",\n  \"request\": {\n"
                           "    \"schema_version\": {\n"))
      << manifest;
  EXPECT_NE(manifest.find("  \"prepared_observation_id\": null,\n  \"prepared_run_identity\": null,\n"
                          "  \"requested_channels\": [\n    \"normalized_events\",\n"),
            std::string::npos);
  // This value comes from the limits in the sink's settings, here kRunLimits, so changing those
  // limits changes this expectation.
  EXPECT_TRUE(manifest.ends_with("    \"max_buffered_bytes_per_channel\": 1048576\n  }\n}\n")) << manifest;
  const std::string evidence = file_text(target + "/evidence-receipt.json");
  EXPECT_TRUE(evidence.starts_with("{\n  \"schema_version\": {\n")) << evidence;
  EXPECT_TRUE(evidence.ends_with("\n  \"failure\": null\n}\n")) << evidence;
  const std::string recorder = file_text(target + "/recorder-receipt.json");
  EXPECT_TRUE(recorder.starts_with("{\n  \"schema\": {\n    \"id\": \"lumivar.recorder_receipt\",")) << recorder;
  EXPECT_NE(recorder.find("\n  \"status\": \"complete\",\n  \"finalized\": true,\n"
                          "  \"evidence_receipt_published\": true,\n  \"evidence_status\": \"complete\",\n"
                          "  \"channels\": [\n    {\n      \"channel\": \"normalized_events\",\n      \"stats\": {\n"
                          "        \"segment_count\": 1,\n        \"record_count\": 3,\n"),
            std::string::npos)
      << recorder;
  // Nine agrees with the six segments and three documents counted in the first test.
  EXPECT_TRUE(recorder.ends_with("  \"file_count\": 9,\n  \"failure\": null\n}\n")) << recorder;
}

// Byte equality between two targets shows that no published file varies between these runs,
// whether with the target path or with the staging name.
TEST(FileSink, IdenticalRunsPublishIdenticalDirectories) {
  testing::TemporaryDirectory root;
  ASSERT_TRUE(testing::record_run(posix_file_system(), root / "a"));
  ASSERT_TRUE(testing::record_run(posix_file_system(), root / "b"));
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root / "a")) {
    if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), root / "a"));
  }
  // The recursive walk also yields the channel directories; is_regular_file skips them and leaves
  // the six segments and three documents.
  EXPECT_EQ(files.size(), 9u);
  for (const std::string& file : files) {
    EXPECT_EQ(file_text(root / ("a/" + file)), file_text(root / ("b/" + file))) << file;
  }
}

// The request still asks for frames and a capability, but the script sends none of either.
TEST(FileSink, RequestedChannelWithoutRecordsHasNoDirectory) {
  testing::TemporaryDirectory root;
  testing::RunScript script;
  script.frames = 0;
  script.capability_outputs = 0;
  Result<RecorderReceipt> receipt = testing::record_run(posix_file_system(), root / "run", script);
  ASSERT_TRUE(receipt) << receipt.error().message;
  // A channel's directory appears only once the channel has a record.
  EXPECT_FALSE(fs::exists(root / "run/frames"));
  EXPECT_FALSE(fs::exists(root / "run/capabilities"));
  for (const RecorderChannelReceipt& channel : receipt->channels) {
    EXPECT_NE(channel.channel, RecorderChannel::Frames);
  }
  // Six channels minus frames and capabilities leaves four, each with one segment.
  EXPECT_EQ(receipt->segment_count, 4u);
}

TEST(FileSink, ExistingTargetIsRefusedBeforeAnythingIsWritten) {
  testing::TemporaryDirectory root;
  fs::create_directory(root / "taken");
  std::ofstream(root / "taken/keep.txt") << "mine";
  Result<RecorderReceipt> refused = testing::record_run(posix_file_system(), root / "taken");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "published run directory already exists");
  // No ".staging" appeared under root either, so the target check happens before staging.
  EXPECT_EQ(names_in(root.path()), std::set<std::string>{"taken"});
  EXPECT_EQ(names_in(root / "taken"), std::set<std::string>{"keep.txt"});
  // A dangling symbolic link is something, too.
  fs::create_symlink(root / "nowhere", root / "link");
  // A link whose target does not exist still occupies the name, and the run is refused for it.
  EXPECT_EQ(testing::record_run(posix_file_system(), root / "link").error().message,
            "published run directory already exists");
  // "/" exists, so the run is refused for that reason rather than for lacking a parent.
  EXPECT_EQ(testing::record_run(posix_file_system(), "/").error().message, "published run directory already exists");
}

TEST(FileSink, EmptyPathHasNoParent) {
  // An empty path has no parent component under which to stage.
  EXPECT_EQ(testing::record_run(posix_file_system(), "").error().message, "published run path has no parent directory");
}

// A bare name's parent is the current directory, so staging and publication both happen there.
TEST(FileSink, BareNamePublishesUnderTheCurrentDirectory) {
  testing::TemporaryDirectory root;
  const fs::path previous = fs::current_path();
  fs::current_path(root.path());
  Result<RecorderReceipt> receipt = testing::record_run(posix_file_system(), "bare-run");
  // The working directory is process-wide, so it is restored before any ASSERT could return early.
  fs::current_path(previous);
  ASSERT_TRUE(receipt) << receipt.error().message;
  // The ".staging" directory remains beside the published run after the rename.
  EXPECT_EQ(names_in(root.path()), (std::set<std::string>{".staging", "bare-run"}));
  EXPECT_TRUE(verify_published_run(posix_file_system(), root / "bare-run"));
}

TEST(FileSink, ProtocolErrors) {
  testing::TemporaryDirectory root;
  FileSink sink(posix_file_system(), FileSinkSettings{root / "run", testing::kRunLimits, "test-version"});
  Result<OwnedEmission> event = OwnedEmission::event(testing::small_event(0));
  ASSERT_TRUE(event);
  // The refused emission leaves the sink usable: RunStarted is still accepted below.
  EXPECT_EQ(sink.emit(*event).error().message, "file sink received an emission before RunStarted");
  EXPECT_EQ(sink.finalize().error().message, "file sink did not receive RunStarted");

  Result<OwnedEmission> started = OwnedEmission::run_started(testing::run_started(testing::all_channels_request()));
  ASSERT_TRUE(started);
  ASSERT_TRUE(sink.emit(*started));
  // A duplicate RunStarted is refused without ending the sink, since the next event is still
  // accepted.
  EXPECT_EQ(sink.emit(*started).error().message, "file sink received more than one RunStarted");
  ASSERT_TRUE(sink.emit(*event));
  EXPECT_EQ(sink.finalize().error().message, "cannot finalize recorder before publishing evidence receipt");
  // Finalize failed before the rename, so nothing exists at the target.
  EXPECT_FALSE(fs::exists(root / "run"));
}

TEST(FileSink, EvidenceReceiptMustBelongToTheManifestsRun) {
  // Built the way the sink builds its manifest, so the validator is checked against the same kind
  // of document.
  ReferenceRunManifest manifest =
      build_run_manifest(testing::run_started(ObservationRequest{}), "test-version", testing::kRunLimits);
  // Only the three identity fields are set; every other field keeps its default.
  EvidenceReceipt receipt;
  receipt.run_id = "run-1";
  receipt.machine_id = "testmachine";
  receipt.machine_version = "test-version";
  EXPECT_TRUE(validate_evidence_receipt_for(receipt, manifest));
  struct Case {
    void (*change)(EvidenceReceipt&);
    const char* message;
  };
  const Case cases[] = {
      {[](EvidenceReceipt& r) {
         // A major version the validator does not accept, reported in the major.minor.patch form.
         r.schema_version = {2, 0, 9};
       },
       "unsupported evidence-receipt schema version 2.0.9"},
      {[](EvidenceReceipt& r) { r.run_id = "run-2"; }, "evidence receipt run ID does not match the manifest"},
      {[](EvidenceReceipt& r) { r.machine_id = "other"; }, "evidence receipt machine ID does not match the manifest"},
      {[](EvidenceReceipt& r) { r.machine_version = "v2"; },
       "evidence receipt machine version does not match the manifest"},
  };
  // Each case changes one field of a fresh copy, so each message isolates one check.
  for (const Case& c : cases) {
    EvidenceReceipt changed = receipt;
    c.change(changed);
    EXPECT_EQ(validate_evidence_receipt_for(changed, manifest).error().message, c.message);
  }
  // A second receipt is refused after a first one was written.
  testing::TemporaryDirectory root;
  FileSink sink(posix_file_system(), FileSinkSettings{root / "run", testing::kRunLimits, "test-version"});
  ASSERT_TRUE(sink.emit(*OwnedEmission::run_started(testing::run_started(ObservationRequest{}))));
  Result<OwnedEmission> emitted = OwnedEmission::evidence_receipt(receipt);
  // The first receipt matches the manifest and is written; only repetition is refused.
  ASSERT_TRUE(sink.emit(*emitted));
  EXPECT_EQ(sink.emit(*emitted).error().message, "evidence receipt was published more than once");
}

// record_capability_outputs cannot return an error, so this test checks that the write error comes
// back through a later call of the run.
TEST(FileSink, CapabilityOutputFailureIsRetainedAndReturnedLater) {
  testing::TemporaryDirectory root;
  testing::RunScript script;
  // A capability output larger than the block limit is refused when written.
  script.limits = RecorderLimits{100, 256, 1000, 100};
  script.events = 0;
  script.native_records = 0;
  script.input_values = 0;
  script.frames = 0;
  script.snapshots = 0;
  Result<RecorderReceipt> failed = testing::record_run(posix_file_system(), root / "run", script);
  ASSERT_FALSE(failed);
  // The test expects this record to be 173 logical bytes, so changing capability_output's payload
  // changes this message.
  EXPECT_EQ(failed.error().message, "record logical size 173 exceeds block hard limit 100");
  // The retained failure stops publication, so the target was never created.
  EXPECT_FALSE(fs::exists(root / "run"));
}

TEST(FileSink, VerificationCountsSegmentFilesPerChannel) {
  testing::TemporaryDirectory root;
  const std::string target = root / "run";
  ASSERT_TRUE(testing::record_run(posix_file_system(), target));
  // One native segment fewer than the receipt records.
  fs::remove(target + "/native/segment-000000.lmvseg");
  EXPECT_EQ(verify_published_run(posix_file_system(), target).error().message,
            "published native_evidence segment count does not match recorder receipt");
  // Later checks pass with one-byte segment files, so this verification compares counts of .lmvseg
  // names, not their contents.
  std::ofstream(target + "/native/segment-000000.lmvseg") << "x";
  std::ofstream(target + "/frames/extra.lmvseg") << "x";
  EXPECT_EQ(verify_published_run(posix_file_system(), target).error().message,
            "published frames segment count does not match recorder receipt");
  fs::remove(target + "/frames/extra.lmvseg");
  // Names that are not segment files do not count.
  std::ofstream(target + "/frames/.lmvseg") << "x";
  std::ofstream(target + "/frames/notes.txt") << "x";
  EXPECT_TRUE(verify_published_run(posix_file_system(), target));
  fs::remove(target + "/recorder-receipt.json");
  // A missing receipt surfaces as the file system's own "No such file or directory" error.
  EXPECT_EQ(verify_published_run(posix_file_system(), target).error().message,
            "segment I/O failed: No such file or directory");
  std::ofstream(target + "/recorder-receipt.json") << "{\"schema\": 1}";
  // A receipt that parses as JSON but has the wrong shape is reported as a codec error instead.
  EXPECT_TRUE(
      verify_published_run(posix_file_system(), target)
          .error()
          .message.starts_with(
              "segment codec failed: invalid type: integer `1`, expected struct SchemaRef at line 1 column 12"));
}

TEST(FileSink, StagingNamesDifferAtTheSameInstant) {
  testing::FaultyFileSystem frozen(posix_file_system());
  // The frozen file system reports the same process ID and time on both calls, so only the
  // trailing counter can tell the names apart.
  const std::string first = next_staging_name(frozen);
  const std::string second = next_staging_name(frozen);
  EXPECT_NE(first, second);
  EXPECT_TRUE(first.starts_with("run-4242-1700000000000000000-")) << first;
  EXPECT_TRUE(second.starts_with("run-4242-1700000000000000000-")) << second;
}

TEST(FileSink, FsyncsEveryFileOnceThenTheStagingDirectoryAndTheParent) {
  testing::TemporaryDirectory root;
  testing::FaultyFileSystem counted(posix_file_system());
  ASSERT_TRUE(testing::record_run(counted, root / "run"));
  // Nine files: six segments and three documents, each synced exactly once.
  EXPECT_EQ(counted.files_created(), 9u);
  EXPECT_EQ(counted.file_syncs(), counted.files_created());
  // Exactly two directory syncs: one for the staging directory and one for the parent.
  EXPECT_EQ(counted.directory_syncs(), 2u);
  const std::vector<std::string>& log = counted.log();
  ASSERT_GE(log.size(), 3u);
  // The order is staging sync, then rename, then parent sync, so the files are durable before they
  // become visible and the rename itself is durable afterwards.
  EXPECT_TRUE(log[log.size() - 3].starts_with("dirsync " + root.path() + "/.staging/run-")) << log[log.size() - 3];
  EXPECT_TRUE(log[log.size() - 2].starts_with("rename ")) << log[log.size() - 2];
  EXPECT_EQ(log.back(), "dirsync " + root.path());
}

// Every call that changes the file system, failed in turn: the run reports an
// I/O failure, nothing appears at the target and a later run publishes there.
TEST(FileSink, FailingAnyFileSystemCallLeavesNothingPublished) {
  // A healthy run first counts the changing calls so that each one can be failed in turn below.
  std::size_t calls = 0;
  {
    testing::TemporaryDirectory root;
    testing::FaultyFileSystem counted(posix_file_system());
    ASSERT_TRUE(testing::record_run(counted, root / "runs/run"));
    calls = counted.changing_calls();
  }
  // Guards against a counting wrapper that saw nothing, which would make the loop vacuous.
  ASSERT_GT(calls, 20u);
  for (std::size_t k = 1; k <= calls; ++k) {
    testing::TemporaryDirectory root;
    const std::string target = root / "runs/run";
    testing::FaultyFileSystem faulty(posix_file_system());
    faulty.pass_syncs = false;
    // Only the k-th changing call fails, and it fails with an I/O error, as the expected message
    // shows.
    faulty.fail_call(k);
    Result<RecorderReceipt> failed = testing::record_run(faulty, target);
    ASSERT_FALSE(failed) << "call " << k << ": " << faulty.log().back();
    // The logged k-th call names the failed operation in the failure output.
    const std::string& call = faulty.log()[k - 1];
    EXPECT_EQ(failed.error().message, "segment I/O failed: Input/output error") << call;
    // symlink_status also catches a dangling link left at the target, which fs::exists would miss.
    EXPECT_FALSE(fs::exists(fs::symlink_status(target))) << call;
    testing::FaultyFileSystem healthy(posix_file_system());
    healthy.pass_syncs = false;
    // A fresh run at the same target succeeds, so leftovers in ".staging" from the failed run do
    // not block it.
    Result<RecorderReceipt> later = testing::record_run(healthy, target);
    ASSERT_TRUE(later) << call << ": " << later.error().message;
    EXPECT_TRUE(verify_published_run(posix_file_system(), target)) << call;
  }
}

}  // namespace
}  // namespace lumivar::recorder
