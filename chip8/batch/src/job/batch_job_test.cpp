/*
 * Runs a mixed set of jobs through run_job_pool with one JobRunner per worker and compares the
 * outcomes. Each job's texts live in a JobText and are only viewed by job_of, and the run IDs are
 * built per index, so a job's inputs depend on its index alone. The tests check that outcomes are
 * equal at one, two and eight threads, and that refused jobs carry the message a direct
 * prepare_bundle_run or create_session call gives. They also check that the detailed coverage
 * matches the few instructions the ROM runs.
 */
#include "chip8_batch/job/batch_job.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "chip8_batch/pool/job_pool.hpp"
#include "chip8_bundle/contract/prepare_bundle_run.hpp"
#include "chip8_bundle/emulator_session/chip8_session.hpp"
#include "lumivar_core/json/json_reader.hpp"

namespace chip8::batch {
namespace {

constexpr std::string_view kControls = R"({"frame_limit": 5, "step_limit": null, "bundle_limits": []})";

struct JobText {
  std::vector<std::uint8_t> rom;
  std::string observation = "null";
  std::string configuration = "null";
};

// The BatchJob only views the JobText and the run ID, so both must outlive the run; run_all keeps
// its run IDs in a vector for that reason.
BatchJob job_of(const JobText& text, const std::string& run_id) {
  return BatchJob{lumivar::ByteView(text.rom.data(), text.rom.size()), run_id,
                  bundle::RunDocumentTexts{text.configuration, "null", kControls, text.observation}};
}

// Jobs of every kind: runs that end by themselves (an invalid opcode after a
// few instructions), documents prepare refuses, a ROM the session refuses.
std::vector<JobText> mixed_jobs() {
  std::vector<JobText> jobs;
  // The jobs differ only in the second byte, the value loaded into V0, so no two jobs have the
  // same ROM.
  for (std::uint8_t i = 0; i < 24; ++i) {
    // V0 = i; draw; then an opcode no preset knows.
    jobs.push_back({{0x60, i, 0xA2, 0x00, 0xD0, 0x05, 0x70, 0x01, 0xFF, 0xFF}});
  }
  // Three jobs are made to be refused: an unterminated observation text, a configuration of the
  // wrong JSON kind and an empty ROM. RefusedJobsCarryTheirMessage checks exactly these indices.
  jobs[3].observation = "{";
  jobs[7].configuration = "[]";
  jobs[11].rom.clear();
  return jobs;
}

// Outcomes are stored by job index, so the order in which jobs finish does not matter. collect
// always returns true, so the pool must report every job done.
std::vector<JobOutcome> run_all(const std::vector<JobText>& texts, unsigned threads, bool coverage) {
  std::vector<std::string> run_ids;
  for (std::size_t i = 0; i < texts.size(); ++i) run_ids.push_back("batch-" + std::to_string(i));
  std::vector<std::unique_ptr<JobRunner>> runners(threads);
  std::vector<JobOutcome> outcomes(texts.size());
  const bool done = run_job_pool(
      texts.size(), JobPoolOptions{threads, 4, std::chrono::milliseconds(5)},
      [&](std::size_t index, unsigned worker) {
        // Each worker creates its runner on first use, since a JobRunner serves one thread; worker
        // IDs run from 0 to threads - 1, which indexes runners.
        if (!runners[worker]) runners[worker] = std::make_unique<JobRunner>();
        outcomes[index] = runners[worker]->run(job_of(texts[index], run_ids[index]), BatchOptions{coverage});
      },
      [](std::span<const std::size_t>) { return true; });
  EXPECT_TRUE(done);
  return outcomes;
}

TEST(BatchJob, OutcomesDoNotDependOnTheThreadCount) {
  const std::vector<JobText> jobs = mixed_jobs();
  // The single-thread run is the reference. JobOutcome's defaulted == compares every field,
  // including the run result text and the coverage bitmaps.
  const std::vector<JobOutcome> one = run_all(jobs, 1, true);
  EXPECT_EQ(run_all(jobs, 2, true), one);
  EXPECT_EQ(run_all(jobs, 8, true), one);
}

// A refused job carries the message the preparation or the session creation
// gives for the same inputs; the other jobs run.
TEST(BatchJob, RefusedJobsCarryTheirMessage) {
  const std::vector<JobText> jobs = mixed_jobs();
  const std::vector<JobOutcome> outcomes = run_all(jobs, 2, false);
  // For each refused job the expected message is recomputed directly: from preparation when it
  // fails, otherwise from session creation, which must then fail.
  for (const std::size_t index : {3u, 7u, 11u}) {
    const std::string run_id = "batch-" + std::to_string(index);
    const BatchJob job = job_of(jobs[index], run_id);
    auto record = bundle::prepare_bundle_run(job.rom, job.run_id, job.documents);
    std::string expected;
    if (!record) {
      expected = record.error().message;
    } else {
      const bundle::Chip8MachineContract contract = bundle::build_machine_contract();
      auto session = bundle::create_session(*record, *contract.live_inputs);
      ASSERT_FALSE(session) << index;
      expected = session.error().message;
    }
    ASSERT_TRUE(outcomes[index].error) << index;
    EXPECT_EQ(outcomes[index].error->kind, JobErrorKind::kValueError);
    EXPECT_EQ(outcomes[index].error->message, expected);
  }
  EXPECT_NE(outcomes[3].error->message.find("observation is invalid JSON"), std::string::npos);
  // Job 0 runs to its invalid opcode: its run result parses and reports completed, run_started is
  // the first kind counted, and no coverage is kept because it was not asked for.
  const JobOutcome& ran = outcomes[0];
  ASSERT_FALSE(ran.error);
  const auto tree = lumivar::parse_json(ran.run_result);
  ASSERT_TRUE(tree);
  const lumivar::JsonObject& result = tree->as<lumivar::JsonObject>();
  EXPECT_EQ(result.at("machine_execution").as<lumivar::JsonObject>().at("status"), lumivar::JsonValue("completed"));
  EXPECT_EQ(ran.record_counts.front().first, "run_started");
  EXPECT_FALSE(ran.coverage);
}

// The detailed coverage agrees with the machine: the four instructions run
// and the edges between them.
TEST(BatchJob, DetailedCoverageHoldsTheExecutedAddressesAndTransitions) {
  const std::vector<JobOutcome> outcomes = run_all(mixed_jobs(), 1, true);
  const JobOutcome& ran = outcomes[0];
  ASSERT_TRUE(ran.coverage);
  const DetailedCoverage& coverage = *ran.coverage;
  ASSERT_EQ(coverage.executed.size(), 8192u);
  ASSERT_EQ(coverage.written.size(), 8192u);
  std::size_t executed = 0;
  for (const std::uint8_t byte : coverage.executed) executed += static_cast<std::size_t>(std::popcount(byte));
  EXPECT_GE(executed, 4u);
  // The four two-byte instructions at 0x200 to 0x206 must each be set, found with the header's
  // layout: byte address >> 3, bit address & 7.
  for (const std::uint16_t address : {0x200, 0x202, 0x204, 0x206}) {
    EXPECT_TRUE((coverage.executed[address >> 3] >> (address & 7)) & 1) << address;
  }
  EXPECT_TRUE(std::ranges::is_sorted(coverage.transitions));
  // The transitions are sorted, which binary_search relies on; 0x200 to 0x202 is the first step of
  // the ROM.
  EXPECT_TRUE(std::ranges::binary_search(coverage.transitions, std::pair<std::uint16_t, std::uint16_t>{0x200, 0x202}));
  // None of the ROM's instructions stores to memory, so the written bitmap stays all zero.
  EXPECT_TRUE(std::ranges::all_of(coverage.written, [](std::uint8_t b) { return b == 0; }));
}

}  // namespace
}  // namespace chip8::batch
