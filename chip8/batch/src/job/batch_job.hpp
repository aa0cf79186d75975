#pragma once
// One job of a batch and what became of it, as plain C++ values. A job is
// prepared and executed exactly as prepare_run and execute_prepared do it,
// with one collecting Python sink that keeps the capability outputs and
// receipts and counts the records; the run result and the receipts are kept
// as the canonical JSON texts those functions hand to Python.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "chip8_bundle/contract/machine_contract.hpp"
#include "chip8_bundle/contract/prepare_bundle_run.hpp"
#include "lumivar_core/emission/emission_records.hpp"
#include "lumivar_core/value/byte_string.hpp"
#include "lumivar_core/value/json_value.hpp"

namespace chip8::batch {

// Borrowed views: the caller keeps the bytes and texts alive while the job runs.
struct BatchJob {
  lumivar::ByteView rom;
  std::string_view run_id;
  bundle::RunDocumentTexts documents;
};

struct BatchOptions {
  bool detailed_coverage = false;
};

// The exception prepare_run or execute_prepared raises for the same inputs.
enum class JobErrorKind : std::uint8_t { kValueError, kRuntimeError };

struct JobError {
  JobErrorKind kind = JobErrorKind::kValueError;
  std::string message;

  friend bool operator==(const JobError&, const JobError&) = default;
};

// The machine's coverage beyond the counts of the coverage capability.
struct DetailedCoverage {
  std::vector<std::uint8_t> executed;  // 8,192 bytes: address a is bit (a & 7) of byte a >> 3
  std::vector<std::uint8_t> written;   // the same layout
  std::vector<std::pair<std::uint16_t, std::uint16_t>> transitions;  // sorted (from, to)

  friend bool operator==(const DetailedCoverage&, const DetailedCoverage&) = default;
};

struct JobOutcome {
  std::optional<JobError> error;  // when set, nothing below is
  // The canonical JSON text of execute_prepared's run result (no run
  // directory requested). Kept as text, not as a tree: the collecting thread
  // reads it once into Python objects, so the worker neither builds nor frees
  // a tree of it.
  std::string run_result;
  // In delivery order, as a sink's record_capability_outputs / _receipts
  // receive them; the receipts as canonical JSON texts.
  std::vector<lumivar::CapabilityOutput> capability_outputs;
  std::vector<std::string> capability_receipts;
  // The records delivered, counted by kind ("run_started", ...), kinds in
  // stream order, only those that occurred.
  std::vector<std::pair<std::string, std::uint64_t>> record_counts;
  std::optional<DetailedCoverage> coverage;  // when asked for and the session ran

  friend bool operator==(const JobOutcome&, const JobOutcome&) = default;
};

// Runs jobs one after another; one runner per thread. Sessions are created
// against the shared machine contract, as execute_prepared creates them.
class JobRunner {
 public:
  JobRunner();

  [[nodiscard]] JobOutcome run(const BatchJob& job, const BatchOptions& options) const;

 private:
  const bundle::Chip8MachineContract& contract_;
};

}  // namespace chip8::batch
