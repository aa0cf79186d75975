/*
 * Checks how Chip8Session runs a prepared CHIP-8 program through execute(), step() and reset(),
 * and how its lifecycle moves between Fresh, Incremental and Terminal. Each test builds a session
 * from a RunSpec with make_session. It then drives the session either with one execute into a
 * throwaway recording sink or with repeated single steps. After that it compares the run summary,
 * the machine and the session counters. The fixtures pin down several rules: execute runs at most
 * once per reset, stepping rules out a later execute, termination reasons and counters come out
 * the same in frame and per-instruction mode, and reset brings back the booted machine and all
 * session bookkeeping.
 */
#include "chip8_bundle/emulator_session/chip8_session.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chip8_bundle/emulator_session/session_testing.hpp"
#include "lumivar_core/digest/sha256.hpp"
#include "lumivar_core/emission/emission_sink_testing.hpp"

namespace chip8::bundle {
namespace {

using testing::KeyChange;
using testing::make_session;
using testing::RunSpec;

const std::vector<std::uint8_t> kLoopForever = {0x12, 0x00};                 // JP 0x200
const std::vector<std::uint8_t> kHaltFirst = {0x00, 0xFD};                   // EXIT
const std::vector<std::uint8_t> kHaltSecond = {0x60, 0x01, 0x00, 0xFD};      // LD V0, 1; EXIT
// The InvalidOpcode error message reports these two bytes taken together as one opcode.
const std::vector<std::uint8_t> kInvalidFirst = {0x51, 0x21};                // 5XY1 is no instruction
const std::vector<std::uint8_t> kWaitForKey = {0xF0, 0x0A};                  // LD V0, K
const std::vector<std::uint8_t> kReturnFirst = {0x00, 0xEE};                 // RET with an empty stack
const std::vector<std::uint8_t> kCallForever = {0x22, 0x00};                 // CALL 0x200
// The fault comes on the second instruction, so the failing runs count 2 cycles with 2 cycles into
// frame 0.
const std::vector<std::uint8_t> kStorePastMemory = {0xF0, 0x00, 0xFF, 0xFF,  // LD I, 0xFFFF
                                                    0xF1, 0x55};             // LD [I], V1

// The sink lives only for this call, so tests can judge only the returned summary and the
// session's own state, not what was emitted.
lumivar::Result<RunSummary> execute_recorded(Chip8Session& session) {
  lumivar::testing::RecordingSink sink("sink");
  return session.execute(sink);
}

// One row of the execute outcome table: the program and limits that go in, and the counters and
// termination string that should come out.
struct Outcome {
  const char* name;
  std::vector<std::uint8_t> rom;
  std::uint64_t frame_limit;
  // When set, the session runs one instruction at a time so that it can stop in the middle of a
  // frame.
  std::optional<std::uint64_t> step_limit;
  std::uint64_t cycles;
  std::uint64_t frames;
  std::string termination;
  bool boot_success;
  // Cycles already run in the frame that was left unfinished; it stays 0 when the run ends exactly
  // on a frame boundary.
  std::uint32_t cycles_into_frame = 0;
};

// The expected cycles follow from 4 cycles per frame. Three frames of the endless loop give 12
// cycles. The seventeenth CALL happens at cycle 17, which is 4 whole frames plus 1 cycle, well
// inside the 9-frame budget. A step limit of 6 stops 2 cycles into frame 1, and a step limit of 8
// ends exactly at the end of frame 2. When a halt or invalid opcode falls on the instruction that
// reaches the step limit, the table expects step_limit as the termination.
TEST(Chip8SessionExecute, Outcomes) {
  // Four cycles per frame throughout.
  const std::vector<Outcome> cases = {
      {"loop runs out the frame budget", kLoopForever, 3, std::nullopt, 12, 3, "Timeout", true},
      {"no frames at all", kLoopForever, 0, std::nullopt, 0, 0, "Timeout", false},
      {"halt on the first instruction", kHaltFirst, 3, std::nullopt, 1, 0, "Completed", true, 1},
      {"halt inside the first frame", kHaltSecond, 3, std::nullopt, 2, 0, "Completed", true, 2},
      {"invalid first opcode", kInvalidFirst, 3, std::nullopt, 1, 0, "InvalidOpcode", false, 1},
      {"return with an empty stack", kReturnFirst, 3, std::nullopt, 1, 0, "StackUnderflow", true, 1},
      {"seventeenth nested call", kCallForever, 9, std::nullopt, 17, 4, "StackOverflow", true, 1},
      {"store past the end of memory", kStorePastMemory, 3, std::nullopt, 2, 0, "MemoryFault", true, 2},
      {"key wait at the frame budget", kWaitForKey, 3, std::nullopt, 12, 3, "WaitingForInput", true},
      {"key wait at the step limit", kWaitForKey, 3, 6, 6, 1, "step_limit", true, 2},
      {"step limit inside a frame", kLoopForever, 3, 6, 6, 1, "step_limit", true, 2},
      {"step limit at a frame end", kLoopForever, 3, 8, 8, 2, "step_limit", true},
      {"step limit above the run", kLoopForever, 3, 100, 12, 3, "Timeout", true},
      {"halt on the step limit's instruction", kHaltFirst, 3, 1, 1, 0, "step_limit", true, 1},
      {"invalid opcode on the step limit's instruction", kInvalidFirst, 3, 1, 1, 0, "step_limit", false, 1},
      {"halt in per-instruction mode", kHaltSecond, 3, 100, 2, 0, "Completed", true, 2},
  };
  // SCOPED_TRACE tags every failing expectation with the row name, because all rows share one test
  // body.
  for (const Outcome& c : cases) {
    SCOPED_TRACE(c.name);
    RunSpec run_spec{.rom = c.rom, .cycles_per_frame = 4, .frame_limit = c.frame_limit, .step_limit = c.step_limit};
    Chip8Session session = make_session(run_spec);
    auto summary = execute_recorded(session);
    ASSERT_TRUE(summary) << summary.error().message;
    EXPECT_EQ(summary->common.cycles, c.cycles);
    EXPECT_EQ(summary->common.frames, c.frames);
    EXPECT_EQ(summary->common.termination, c.termination);
    EXPECT_EQ(summary->common.boot_success, c.boot_success);
    EXPECT_TRUE(summary->capabilities.empty());
    // The session keeps this counter after a run ends, so a partial frame can be checked next to
    // the summary.
    EXPECT_EQ(session.cycles_into_frame(), c.cycles_into_frame);
    // Every execute, successful or not, leaves the session Terminal.
    EXPECT_EQ(session.lifecycle(), SessionLifecycle::Terminal);
  }
}

TEST(Chip8SessionExecute, LongLoopCountsEveryCycle) {
  // 1000 cycles per frame over 600 frames should count exactly 1000 × 600 = 600,000 cycles, with
  // none lost at frame edges.
  RunSpec run_spec{.rom = kLoopForever, .cycles_per_frame = 1000, .frame_limit = 600};
  Chip8Session session = make_session(run_spec);
  auto summary = execute_recorded(session);
  ASSERT_TRUE(summary) << summary.error().message;
  EXPECT_EQ(summary->common.cycles, 600'000u);
  EXPECT_EQ(summary->common.frames, 600u);
}

// Frame mode and per-instruction mode (forced by a step limit the run never
// reaches) must run the same machine.
TEST(Chip8SessionExecute, FrameAndInstructionModesAgree) {
  // These ROMs cover the endless loop, a halt, each fault kind and the key wait, so both modes are
  // compared on every kind of ending.
  for (const auto& rom : {kLoopForever, kHaltSecond, kInvalidFirst, kCallForever, kWaitForKey, kStorePastMemory}) {
    RunSpec frames{.rom = rom, .cycles_per_frame = 3, .frame_limit = 7};
    RunSpec steps = frames;
    // 3 cycles × 7 frames is at most 21 cycles, so this limit never stops the run. It only
    // switches the session into per-instruction mode.
    steps.step_limit = 1'000'000;
    Chip8Session by_frame = make_session(frames);
    Chip8Session by_step = make_session(steps);
    auto a = execute_recorded(by_frame);
    auto b = execute_recorded(by_step);
    ASSERT_TRUE(a && b);
    // The summaries, the whole machine state and the partial-frame counter must all match, not
    // just the termination.
    EXPECT_EQ(*a, *b);
    EXPECT_EQ(by_frame.emulator().machine(), by_step.emulator().machine());
    EXPECT_EQ(by_frame.cycles_into_frame(), by_step.cycles_into_frame());
  }
}

// Both orderings are tried so the test can't pass just because one particular value happens to be
// the final one.
TEST(Chip8SessionExecute, LaterScheduleEntryForTheSameKeyAndFrameWins) {
  const std::vector<std::pair<bool, bool>> orders = {{true, false}, {false, true}};
  // Whichever entry has the higher ordinal is applied last, so its active flag decides the key
  // state.
  for (const auto& [first, second] : orders) {
    RunSpec run_spec{.rom = kLoopForever,
                     .frame_limit = 3,
                     .schedule = {{.ordinal = 1, .frame = 1, .key = 5, .active = first},
                                  {.ordinal = 2, .frame = 1, .key = 5, .active = second}}};
    Chip8Session executed = make_session(run_spec);
    ASSERT_TRUE(execute_recorded(executed));
    EXPECT_EQ(executed.emulator().machine().key_down(5), second);
    // Both entries were used up, so the schedule cursor is past ordinal 2.
    EXPECT_EQ(executed.next_scheduled_input(), 2u);

    // The same schedule is run step by step to show that entries are applied at the start of the
    // frame they name.
    Chip8Session stepped = make_session(run_spec);
    ASSERT_TRUE(stepped.step());
    EXPECT_EQ(stepped.emulator().machine().keypad_mask, 0u);  // nothing due at frame 0
    ASSERT_TRUE(stepped.step());
    // The second step starts frame 1, which applies both entries before that frame's cycles run.
    EXPECT_EQ(stepped.emulator().machine().key_down(5), second);
  }
}

// Entries are used in ordinal order. When frame 2 starts, ordinal 1 is applied and then ordinal 2
// is found with a frame that has already passed, so the run fails.
TEST(Chip8SessionExecute, SkippedScheduleEntryFailsTheRun) {
  // Ordinal order puts the frame-0 entry after the frame-2 one, so it is met
  // only once frame 2 starts.
  // clang-format off
  RunSpec run_spec{.rom = kLoopForever,
               .frame_limit = 3,
               .schedule = {{.ordinal = 1, .frame = 2, .key = 1}, {.ordinal = 2, .frame = 0, .key = 2}}};
  // clang-format on
  Chip8Session session = make_session(run_spec);
  auto summary = execute_recorded(session);
  // Execute reports the late entry as an error rather than as a termination inside a summary.
  ASSERT_FALSE(summary);
  EXPECT_EQ(summary.error().message, "CHIP-8 stimulus 2 at frame 0 was not applied before frame 2");
  EXPECT_EQ(session.lifecycle(), SessionLifecycle::Terminal);

  Chip8Session stepped = make_session(run_spec);
  ASSERT_TRUE(stepped.step());
  ASSERT_TRUE(stepped.step());
  // The first two steps cover frames 0 and 1, where nothing is due. The third step starts frame 2
  // and runs into the late entry.
  auto third = stepped.step();
  ASSERT_FALSE(third);
  EXPECT_EQ(third.error().message, "CHIP-8 stimulus 2 at frame 0 was not applied before frame 2");
  EXPECT_EQ(stepped.lifecycle(), SessionLifecycle::Terminal);
}

// A second execute without a reset is refused and leaves the session Terminal. After a reset the
// same session must reproduce the first summary exactly.
TEST(Chip8SessionLifecycle, ExecuteRunsOncePerReset) {
  Chip8Session session = make_session({.rom = kLoopForever});
  EXPECT_EQ(session.lifecycle(), SessionLifecycle::Fresh);
  auto first = execute_recorded(session);
  ASSERT_TRUE(first);
  auto second = execute_recorded(session);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message, "CHIP-8 execute() may only be attempted once; reset first");
  EXPECT_EQ(session.lifecycle(), SessionLifecycle::Terminal);

  ASSERT_TRUE(session.reset());
  EXPECT_EQ(session.lifecycle(), SessionLifecycle::Fresh);
  auto again = execute_recorded(session);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *first);
}

// Stepping moves the session to Incremental, and from there execute is refused. The refusal sends
// nothing to the sink and makes the session Terminal, so even step() is refused until reset.
TEST(Chip8SessionLifecycle, ExecuteAfterStepFailsAndLeavesTheSessionTerminal) {
  Chip8Session session = make_session({.rom = kLoopForever});
  ASSERT_TRUE(session.step());
  EXPECT_EQ(session.lifecycle(), SessionLifecycle::Incremental);
  lumivar::testing::RecordingSink sink("sink");
  auto refused = session.execute(sink);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "CHIP-8 session cannot execute after stepping, input, or snapshot restore; reset first");
  EXPECT_EQ(session.lifecycle(), SessionLifecycle::Terminal);
  EXPECT_TRUE(sink.emissions.empty());
  auto stepped = session.step();
  ASSERT_FALSE(stepped);
  EXPECT_EQ(stepped.error().message, "CHIP-8 session is terminal; reset before stepping");

  ASSERT_TRUE(session.reset());
  EXPECT_EQ(session.emulator().cycle_count(), 0u);
  auto summary = execute_recorded(session);
  ASSERT_TRUE(summary) << summary.error().message;
  // After the reset, a full run of the default RunSpec comes to 12 cycles from cycle 0, so none of
  // the earlier step's cycles carry over.
  EXPECT_EQ(summary->common.cycles, 12u);
}

// A step that completes the last budgeted frame succeeds, but it still makes the session Terminal.
TEST(Chip8SessionLifecycle, StepAdvancesOneFrameAndEndsAtTheFrameBudget) {
  Chip8Session session = make_session({.rom = kLoopForever, .cycles_per_frame = 4, .frame_limit = 2});
  ASSERT_TRUE(session.step());
  EXPECT_EQ(session.emulator().cycle_count(), 4u);
  EXPECT_EQ(session.emulator().frame_count(), 1u);
  EXPECT_EQ(session.lifecycle(), SessionLifecycle::Incremental);
  ASSERT_TRUE(session.step());
  EXPECT_EQ(session.emulator().frame_count(), 2u);
  EXPECT_EQ(session.lifecycle(), SessionLifecycle::Terminal);
  auto refused = session.step();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "CHIP-8 session is terminal; reset before stepping");

  ASSERT_TRUE(session.reset());
  ASSERT_TRUE(session.step());
  EXPECT_EQ(session.emulator().frame_count(), 1u);
}

// Unlike the other refusals, a zero frame budget refuses the step while the session stays Fresh.
TEST(Chip8SessionLifecycle, StepWithNoFrameBudgetKeepsTheLifecycle) {
  Chip8Session session = make_session({.rom = kLoopForever, .frame_limit = 0});
  auto refused = session.step();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "CHIP-8 session reached frozen frame budget 0");
  EXPECT_EQ(session.lifecycle(), SessionLifecycle::Fresh);
}

// The first step runs all of frame 0 (4 cycles). The second stops at the step limit of 6, which is
// 2 cycles into frame 1, and the session becomes Terminal.
TEST(Chip8SessionLifecycle, StepStopsAtTheStepLimitInsideAFrame) {
  Chip8Session session = make_session({.rom = kLoopForever, .cycles_per_frame = 4, .frame_limit = 3, .step_limit = 6});
  ASSERT_TRUE(session.step());
  EXPECT_EQ(session.lifecycle(), SessionLifecycle::Incremental);
  ASSERT_TRUE(session.step());
  EXPECT_EQ(session.emulator().cycle_count(), 6u);
  EXPECT_EQ(session.emulator().frame_count(), 1u);
  EXPECT_EQ(session.cycles_into_frame(), 2u);
  EXPECT_EQ(session.lifecycle(), SessionLifecycle::Terminal);
}

// A halt counts as a successful step that ends the session. A fault makes the step fail, with the
// step_frame error text, and also ends the session.
TEST(Chip8SessionLifecycle, StepEndsAtAHaltOrFailsAtAFault) {
  Chip8Session halting = make_session({.rom = kHaltSecond});
  ASSERT_TRUE(halting.step());
  EXPECT_EQ(halting.emulator().cycle_count(), 2u);
  EXPECT_EQ(halting.lifecycle(), SessionLifecycle::Terminal);

  const std::vector<std::pair<std::vector<std::uint8_t>, std::string>> faults = {
      {kInvalidFirst, "step_frame error: InvalidOpcode(20769)"},
      {kReturnFirst, "step_frame error: StackUnderflow"},
      {kStorePastMemory, "step_frame error: MemoryFault(65536)"},
  };
  for (const auto& [rom, message] : faults) {
    Chip8Session session = make_session({.rom = rom});
    auto stepped = session.step();
    ASSERT_FALSE(stepped);
    EXPECT_EQ(stepped.error().message, message);
    EXPECT_EQ(session.lifecycle(), SessionLifecycle::Terminal);
  }
}

TEST(Chip8SessionLifecycle, ResetRestoresTheBootState) {
  // Loading the delay timer makes the machine state differ after two frames. The frame-0 schedule
  // entry moves the input cursor to 1.
  RunSpec run_spec{.rom = {0x60, 0x07, 0xF0, 0x15, 0x12, 0x04},  // LD V0, 7; LD DT, V0; loop
                   .frame_limit = 5,
                   .schedule = {{.ordinal = 0, .frame = 0, .key = 3}}};
  Chip8Session session = make_session(run_spec);
  const Chip8Machine booted = session.emulator().machine();
  ASSERT_TRUE(session.step());
  ASSERT_TRUE(session.step());
  EXPECT_NE(session.emulator().machine(), booted);
  EXPECT_EQ(session.next_scheduled_input(), 1u);
  ASSERT_TRUE(session.reset());
  EXPECT_EQ(session.emulator().machine(), booted);
  EXPECT_EQ(session.emulator().cycle_count(), 0u);
  EXPECT_EQ(session.emulator().frame_count(), 0u);
  // Reset also rewinds the schedule cursor, the partial-frame count, the event sequence and the
  // event projection, not just the emulator.
  EXPECT_EQ(session.next_scheduled_input(), 0u);
  EXPECT_EQ(session.cycles_into_frame(), 0u);
  EXPECT_EQ(session.next_sequence(), 0u);
  EXPECT_TRUE(session.event_projection_accumulator_active());
  EXPECT_EQ(session.active_schedule(), session.frozen_schedule());
}

// A session that runs once from boot never captures its boot image; one that
// is reset or executed after a reset gets it by booting the artifact again,
// which must give the machine first booted under every preset.
TEST(Chip8SessionLifecycle, ResetAfterExecuteGivesTheMachineFirstBooted) {
  // The ROM draws with a random value, so the machine after the run depends on the seed and the
  // preset. Re-booting must give the first booted machine under each preset.
  for (const std::string preset : {"chip8", "vip", "schip", "xochip"}) {
    RunSpec run_spec{.rom = {0xC0, 0xFF, 0xA2, 0x00, 0xD0, 0x15, 0x12, 0x00},  // RND V0; LD I; DRW; loop
                     .frame_limit = 3,
                     .quirks = preset};
    Chip8Session session = make_session(run_spec);
    const Chip8Machine booted = session.emulator().machine();
    const auto first = execute_recorded(session);
    // The preset is included in every message because all presets share the loop body.
    ASSERT_TRUE(first.has_value()) << preset << ": " << first.error().message;
    EXPECT_NE(session.emulator().machine(), booted) << preset;
    ASSERT_TRUE(session.reset());
    EXPECT_EQ(session.emulator().machine(), booted) << preset;
    const auto again = execute_recorded(session);
    ASSERT_TRUE(again.has_value()) << preset << ": " << again.error().message;
    EXPECT_EQ(*again, *first) << preset;
  }
}

TEST(Chip8SessionCreate, BuildsTheMachineFromThePreparedRun) {
  RunSpec run_spec{.rom = kLoopForever, .cycles_per_frame = 9, .frame_limit = 4, .step_limit = 30, .quirks = "schip"};
  run_spec.observation.normalized_events.events = lumivar::EventSelectionLevel::Lifecycle;
  Chip8Session session = make_session(run_spec);
  // The session serves as its own identity object.
  EXPECT_EQ(&session.identity(), &session);
  EXPECT_EQ(session.run_id(), "run-1");
  EXPECT_EQ(session.configuration().preset_name, "schip");
  EXPECT_EQ(session.emulator().machine().quirks, *find_quirk_preset("schip"));
  EXPECT_EQ(session.emulator().cycles_per_frame(), 9u);
  // The expected seed is derived from the ROM bytes and 0.
  EXPECT_EQ(session.effective_seed(), effective_seed(kLoopForever, 0));
  EXPECT_EQ(session.frame_limit(), 4u);
  EXPECT_EQ(session.step_limit(), 30u);
  EXPECT_EQ(session.artifact_identity().byte_len, 2u);
  // The artifact digest is the SHA-256 of the raw ROM bytes, 2 bytes long here.
  EXPECT_EQ(session.artifact_identity().digest, lumivar::ContentDigest::sha256(lumivar::sha256(kLoopForever)));
  EXPECT_EQ(session.boot_state(), encode_state(session.emulator().capture_state()));
  // With only lifecycle events selected, the emulator doesn't record per-step data.
  EXPECT_FALSE(session.emulator().observing());  // lifecycle events need no step records
  // No live keypad was registered under this run ID, so the session has none.
  EXPECT_EQ(session.live_keypad(), nullptr);
  EXPECT_EQ(session.lifecycle(), SessionLifecycle::Fresh);
}

// The run ID mismatch is reported before any other creation work.
TEST(Chip8SessionCreate, CreationChecksComeFirst) {
  PreparedRunRecord record = testing::prepare({.rom = kLoopForever});
  record.request.run_id = "other";
  const Chip8MachineContract contract = build_machine_contract();
  auto session = Chip8Session::create(record.artifact, record.prepared_run, record.request, record.prepared_observation,
                                      *contract.live_inputs);
  ASSERT_FALSE(session);
  EXPECT_EQ(session.error().message, "CHIP-8 prepared run ID does not match the execution request");
}

// The keypad is registered under "run-1" before the session is created, so the session picks up
// that same shared keypad.
TEST(Chip8SessionLiveKeypad, FrameStartCopiesTheLiveMaskAndReportsTheFrame) {
  const PreparedRunRecord record = testing::prepare({.rom = kLoopForever, .frame_limit = 3});
  const Chip8MachineContract contract = build_machine_contract();
  std::shared_ptr<LiveKeypadState> keypad = contract.live_inputs->register_run("run-1");
  auto session = create_session(record, *contract.live_inputs);
  ASSERT_TRUE(session);
  ASSERT_EQ(session->live_keypad(), keypad);
  // The mask is written from outside the session, under the keypad's lock.
  ASSERT_TRUE(keypad->with_lock([](LiveKeypad& k) { k.mask = 0x8001; }));
  ASSERT_TRUE(session->step());
  ASSERT_TRUE(session->step());
  // The mask is copied into the machine at the start of a frame, and the frame number is written
  // back to the keypad.
  EXPECT_EQ(session->emulator().machine().keypad_mask, 0x8001);
  EXPECT_EQ(keypad->read()->frame, 1u);
  ASSERT_TRUE(session->reset());
  // Reset also clears the shared keypad back to its default value.
  EXPECT_EQ(*keypad->read(), LiveKeypad{});
}

}  // namespace
}  // namespace chip8::bundle
