// A fully traced CHIP-8 run (every normalized kind with before and after
// values, state diffs, every native payload, full frames) through the budgeted
// sink, once with only a sink that drops records downstream, as a run without
// an output path, and once with the file recorder in front of it, publishing a
// run directory. Both are timed on the wall clock, since waiting for storage is
// part of what recording costs; the recorded run's bytes_per_second is the
// rate its segment files are written at.
//
// Each recorded iteration publishes to a path of its own, and the directories
// are removed only when the process exits: deleting a few hundred files
// between iterations makes the file system skip the just-freed inodes when the
// next run creates its files, a cost of the benchmark's clean-up that a caller
// publishing runs does not pay.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "chip8_bundle/contract/machine_contract.hpp"
#include "chip8_bundle/contract/prepare_bundle_run.hpp"
#include "chip8_bundle/emulator_session/chip8_session.hpp"
#include "lumivar_core/configuration/execution_controls.hpp"
#include "lumivar_core/emission/budgeted_sink.hpp"
#include "lumivar_core/encoding/canonical_json.hpp"
#include "lumivar_recorder/publication/file_sink.hpp"
#include "lumivar_recorder/publication/recorded_run_testing.hpp"

namespace lumivar::recorder {
namespace {

class DroppingSink final : public EmissionSink {
 public:
  Result<void> emit(const OwnedEmission&) override { return {}; }
  void record_capability_outputs(std::span<const CapabilityOutput>) override {}
};

// ADD V0, 1; LD I, 0x050; DRW V0, V1, 5; JP 0x200: draws every fourth cycle.
const std::vector<std::uint8_t> kRom = {0x70, 0x01, 0xA0, 0x50, 0xD0, 0x15, 0x12, 0x00};
constexpr std::uint64_t kFrames = 20;
constexpr RecorderLimits kLimits{0x100000, 256, 0x200000, 0x100000};

ObservationRequest fully_traced() {
  ObservationRequest observation;
  observation.normalized_events.events = EventSelectionLevel::All;
  observation.normalized_events.access_detail = AccessDetail::BeforeAndAfter;
  observation.normalized_events.state_diffs = true;
  observation.native_evidence.enabled = true;
  observation.native_evidence.all = true;
  observation.frames.capture = FrameCapture::Full;
  return observation;
}

chip8::bundle::Chip8Session make_session(const ObservationRequest& observation) {
  ExecutionControls controls;
  controls.frame_limit = kFrames;
  const std::string controls_json = *canonical_json_bytes(to_json(controls));
  const std::string configuration =
      R"({"schema": {"id": "chip8.machine_configuration", "version": {"major": 2, "minor": 0, "patch": 0}},)"
      R"( "value": {"Map": {"quirks": {"Text": "chip8"}, "cycles_per_frame": {"Unsigned": 1000}}}})";
  const std::string observation_json = *canonical_json_bytes(to_json(observation));
  auto record =
      chip8::bundle::prepare_bundle_run(kRom, "bench", {configuration, "null", controls_json, observation_json});
  if (!record) std::abort();
  const chip8::bundle::Chip8MachineContract contract = chip8::bundle::build_machine_contract();
  return std::move(*chip8::bundle::create_session(*record, *contract.live_inputs));
}

void BM_FullyTracedRunWithoutOutputPath(benchmark::State& state) {
  const ObservationRequest observation = fully_traced();
  chip8::bundle::Chip8Session session = make_session(observation);
  DroppingSink python_stand_in;
  for (auto _ : state) {
    (void)session.reset();
    auto stream = BudgetedSink::create(observation, "bench", "chip8", "chip8-python-bundle",
                                       DownstreamSinks{nullptr, &python_stand_in});
    auto summary = session.execute(*stream);
    auto receipt = stream->finish();
    benchmark::DoNotOptimize(summary);
    benchmark::DoNotOptimize(receipt);
  }
}
BENCHMARK(BM_FullyTracedRunWithoutOutputPath)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FullyTracedRunWithOutputPath(benchmark::State& state) {
  const ObservationRequest observation = fully_traced();
  chip8::bundle::Chip8Session session = make_session(observation);
  DroppingSink python_stand_in;
  // Shared by every call of this benchmark (it is called again for each
  // repetition) and removed at exit.
  static const testing::TemporaryDirectory root;
  static std::uint64_t published_runs = 0;
  std::uint64_t file_bytes = 0;
  for (auto _ : state) {
    (void)session.reset();
    const std::string target = root / ("run-" + std::to_string(published_runs++));
    FileSink file_sink(posix_file_system(), FileSinkSettings{target, kLimits, "chip8-python-bundle"});
    auto stream = BudgetedSink::create(observation, "bench", "chip8", "chip8-python-bundle",
                                       DownstreamSinks{&file_sink, &python_stand_in});
    auto summary = session.execute(*stream);
    auto receipt = stream->finish();
    auto published = file_sink.finalize();
    if (!summary || !receipt || !published) {
      state.SkipWithError("the recorded run failed");
      break;
    }
    if (file_bytes == 0) {
      state.PauseTiming();
      for (const auto& entry : std::filesystem::recursive_directory_iterator(target)) {
        if (entry.path().extension() == ".lmvseg") file_bytes += entry.file_size();
      }
      state.ResumeTiming();
    }
  }
  // Every run publishes the same bytes.
  file_bytes *= state.iterations();
  state.SetBytesProcessed(static_cast<std::int64_t>(file_bytes));
}
BENCHMARK(BM_FullyTracedRunWithOutputPath)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace lumivar::recorder
