// Cost of one preparation: a 4 KiB ROM, a 64-entry key schedule and an
// observation that asks for everything; with a contract built for the call
// (as prepare_run does) and against one contract kept for all calls.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "chip8_bundle/contract/machine_contract.hpp"
#include "chip8_bundle/contract/prepare_bundle_run.hpp"

namespace chip8::bundle {
namespace {

// Builds an input_schedule document with `entries` entries. Entry i has ordinal i at frame i,
// targets key i mod 16, and is pressed for even i and released for odd i. For example, entry 17 is
// ordinal 17 at frame 17 on chip8.key.1 with false. Every ordinal is distinct, as the schedule
// check requires.
std::string key_schedule_text(int entries) {
  std::string text = R"({"schema": {"id": "lumivar.input_schedule", "version": {"major": 1, "minor": 0, "patch": 0}},)"
                     R"( "entries": [)";
  for (int i = 0; i < entries; ++i) {
    if (i > 0) text += ", ";
    const std::string n = std::to_string(i);
    text += R"({"ordinal": )" + n + R"(, "coordinate": {"kind": "frame", "value": {"frame": )" + n +
            R"(}}, "input_id": "chip8.key.)" + "0123456789abcdef"[i % 16] +
            R"(", "payload": {"schema": {"id": "chip8.input.key", "version": {"major": 1, "minor": 0, "patch": 0}},)" +
            R"( "value": {"Bool": )" + (i % 2 == 0 ? "true" : "false") + "}}}";
  }
  return text + "]}";
}

// Sets all three fields (quirks schip, 20 cycles per frame, seed 99), so no default takes part in
// reading this configuration.
constexpr std::string_view kConfiguration =
    R"({"schema": {"id": "chip8.machine_configuration", "version": {"major": 2, "minor": 0, "patch": 0}},)"
    R"( "value": {"Map": {"quirks": {"Text": "schip"}, "cycles_per_frame": {"Unsigned": 20},)"
    R"( "machine_seed": {"Unsigned": 99}}}})";
// Carries no bundle limits, because the contract's empty execution-limit catalog refuses any
// limit.
constexpr std::string_view kControls = R"({"frame_limit": 120, "step_limit": 100000, "bundle_limits": []})";
// Asks for all three capabilities as required, together with every event, state diffs, full frames
// and native evidence, so observation preparation has the most to resolve.
constexpr std::string_view kObservation =
    R"({"schema_version": {"major": 2, "minor": 1, "patch": 0}, "guarantee": "summary",)"
    R"( "normalized_events": {"events": "all", "access_detail": "before_and_after", "state_diffs": true},)"
    R"( "capabilities": [{"id": "chip8.framebuffer", "required": true, "parameters": null},)"
    R"( {"id": "chip8.coverage", "required": true, "parameters": null},)"
    R"( {"id": "chip8.execution_summary", "required": true, "parameters": null}],)"
    R"( "native_evidence": {"enabled": true, "all": true, "kinds": []}, "frames": {"capture": "full"},)"
    R"( "snapshots": {"capture": "none"}, "input_value_evidence": {"enabled": true},)"
    R"( "budgets": {"max_normalized_events": 1000000}, "overflow": "fail"})";

// When kSharedContract is false, each call goes against a contract built once before the loop,
// with no memo. When it is true, each call uses the overload without a contract, whose
// thread-local memo holds the documents after the first call.
template <bool kSharedContract>
void BM_PrepareBundleRun(benchmark::State& state) {
  std::vector<std::uint8_t> rom(4096);
  // i * 37 truncated to a byte gives a fixed, varied pattern that is the same on every run of the
  // benchmark.
  for (std::size_t i = 0; i < rom.size(); ++i) rom[i] = static_cast<std::uint8_t>(i * 37);
  const std::string schedule = key_schedule_text(64);
  const Chip8MachineContract contract = build_machine_contract();
  const RunDocumentTexts documents{kConfiguration, schedule, kControls, kObservation};
  // A single preparation runs before timing, so documents that fail are reported as an error
  // instead of timing the failure path.
  if (!prepare_bundle_run(contract, rom, "bench-run", documents)) {
    state.SkipWithError("the benchmark's documents do not prepare");
    return;
  }
  for (auto _ : state) {
    // Both branches pass the same ROM, run ID and documents, so the two benchmarks differ only in
    // which contract and memo serve the call.
    auto record = kSharedContract ? prepare_bundle_run(rom, "bench-run", documents)
                                  : prepare_bundle_run(contract, rom, "bench-run", documents);
    benchmark::DoNotOptimize(record);
  }
}
// Two named registrations of the one template, so the results read side by side.
BENCHMARK(BM_PrepareBundleRun<false>)->Name("BM_PrepareBundleRun");
BENCHMARK(BM_PrepareBundleRun<true>)->Name("BM_PrepareBundleRunSharedContract");

}  // namespace
}  // namespace chip8::bundle
