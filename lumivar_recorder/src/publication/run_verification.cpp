/*
 * Reads a published run directory back and checks it in a fixed order, returning the first error
 * met. The manifest is read and validated first because the evidence receipt is checked against
 * it. The recorder receipt must then be publishable and carry the same evidence status. Last, the
 * segment files in each channel's directory are counted and compared with the recorder receipt's
 * count for that channel and with its total.
 */
#include "lumivar_recorder/publication/run_verification.hpp"

#include <cerrno>
#include <format>
#include <limits>
#include <string_view>

#include "lumivar_core/receipt/evidence_receipt_json.hpp"
#include "lumivar_recorder/file_system/paths.hpp"
#include "lumivar_recorder/publication/recorder_receipt.hpp"
#include "lumivar_recorder/publication/run_files.hpp"
#include "lumivar_recorder/publication/run_manifest.hpp"

namespace lumivar::recorder {
namespace {

// Both the per-directory count and the running total across channels are checked against this
// before they grow, so neither wraps.
constexpr std::uint64_t kMaxCount = std::numeric_limits<std::uint64_t>::max();

// "segment-000000.lmvseg" and any other name whose extension (the text after
// the last dot of a name that does not start with it) is "lmvseg".
bool has_segment_extension(std::string_view name) {
  // rfind finds the last dot, so "a.b.lmvseg" matches. ".lmvseg" is refused because its dot is at
  // position 0, and "x.lmvseg.tmp" is refused because its extension is "tmp".
  const std::size_t dot = name.rfind('.');
  return dot != std::string_view::npos && dot != 0 && name.substr(dot + 1) == "lmvseg";
}

// The segment files directly inside a channel directory; 0 when it is missing.
Result<std::uint64_t> count_segment_files(FileSystem& file_system, const std::string& directory) {
  SystemResult<std::vector<DirectoryEntry>> entries = file_system.list_directory(directory);
  if (!entries) {
    // A channel directory that was never created counts as zero segments and is still compared
    // with the receipt. Any other listing error fails the check.
    if (entries.error().code == ENOENT) return 0;
    return io_failed(entries.error());
  }
  std::uint64_t count = 0;
  for (const DirectoryEntry& entry : *entries) {
    // Subdirectories and other non-regular entries are skipped even when their names end in
    // ".lmvseg".
    if (entry.kind != PathKind::RegularFile || !has_segment_extension(entry.name)) continue;
    if (count == kMaxCount) return fail("segment file count overflowed");
    ++count;
  }
  return count;
}

// A channel with no entry in the receipt counts as zero, so a missing directory with no receipt
// entry passes. If a channel is listed twice, the first entry wins.
std::uint64_t receipt_segment_count(const RecorderReceipt& receipt, RecorderChannel channel) {
  for (const RecorderChannelReceipt& entry : receipt.channels) {
    if (entry.channel == channel) return entry.stats.segment_count;
  }
  return 0;
}

}  // namespace

Result<void> verify_published_run(FileSystem& file_system, const std::string& run_directory) {
  Result<ReferenceRunManifest> manifest =
      read_run_file<ReferenceRunManifest>(file_system, join_path(run_directory, kManifestFileName), read_run_manifest);
  if (!manifest) return std::unexpected(std::move(manifest.error()));
  if (auto valid = validate_run_manifest(*manifest); !valid) return valid;

  Result<EvidenceReceipt> evidence = read_run_file<EvidenceReceipt>(
      file_system, join_path(run_directory, kEvidenceReceiptFileName), read_evidence_receipt);
  if (!evidence) return std::unexpected(std::move(evidence.error()));
  if (auto valid = validate_evidence_receipt_for(*evidence, *manifest); !valid) return valid;

  Result<RecorderReceipt> recorder = read_run_file<RecorderReceipt>(
      file_system, join_path(run_directory, kRecorderReceiptFileName), read_recorder_receipt);
  if (!recorder) return std::unexpected(std::move(recorder.error()));
  // The receipts must agree before any files are counted, so a mismatched status is reported even
  // when the segment counts are fine.
  if (!is_publishable(*recorder)) return fail("run is not finalized with a publishable recorder receipt");
  if (recorder->evidence_status != evidence->status) {
    return fail("recorder receipt evidence status does not match evidence receipt");
  }

  std::uint64_t published = 0;
  // Every channel in kRecorderChannels is counted, not only the requested ones, so stray segment
  // files in an unrequested channel's directory fail against that channel's zero receipt count.
  for (RecorderChannel channel : kRecorderChannels) {
    Result<std::uint64_t> count = count_segment_files(file_system, join_path(run_directory, directory_name(channel)));
    if (!count) return std::unexpected(std::move(count.error()));
    if (*count != receipt_segment_count(*recorder, channel)) {
      return fail(std::format("published {} segment count does not match recorder receipt", spelling(channel)));
    }
    // Written as a subtraction so the overflow test cannot itself overflow.
    if (*count > kMaxCount - published) return fail("published segment count overflowed");
    published += *count;
  }
  // The per-channel counts can all match while the receipt's total differs. For example, channels
  // with 3 and 4 segments and a receipt total of 8 fail here.
  if (published != recorder->segment_count) return fail("published segment count does not match recorder receipt");
  return {};
}

}  // namespace lumivar::recorder
