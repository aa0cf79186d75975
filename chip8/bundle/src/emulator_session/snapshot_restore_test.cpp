// Session snapshots through the session's own operations: capture, restore
// and what a restored session may do next, and every refusal of restore in
// the order its checks run.

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "chip8_bundle/contract/machine_contract.hpp"
#include "chip8_bundle/contract/prepare_bundle_run.hpp"
#include "chip8_bundle/emulator_session/chip8_session.hpp"
#include "chip8_bundle/emulator_session/session_testing.hpp"
#include "chip8_bundle/session_snapshot/payload_capture.hpp"
#include "chip8_bundle/session_snapshot/session_snapshot.hpp"
#include "chip8_core/state_codec/state_codec.hpp"
#include "lumivar_core/emission/emission_sink_testing.hpp"
#include "lumivar_core/encoding/canonical_json.hpp"

namespace chip8::bundle {
namespace {

using lumivar::ByteString;
using testing::make_session;
using testing::RunSpec;

const std::vector<std::uint8_t> kLoopForever = {0x12, 0x00};             // JP 0x200
const std::vector<std::uint8_t> kHaltSecond = {0x60, 0x01, 0x00, 0xFD};  // LD V0, 1; EXIT
// ADD V1, 1 and a draw of the font glyph of V1, looping: every cycle changes the machine.
const std::vector<std::uint8_t> kBusyLoop = {0x71, 0x01, 0xF1, 0x29, 0xD0, 0x15, 0x12, 0x00};

constexpr std::string_view kExactFresh =
    "CHIP-8 snapshot restore requires an exact fresh session; reset before restoring";

// Parses snapshot bytes as text. On a parse error it records a non-fatal failure and returns a
// default snapshot, so the calling test keeps running and fails on its later checks.
Chip8SessionSnapshot parse(const ByteString& bytes) {
  auto snapshot = read_session_snapshot(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (!snapshot) {
    ADD_FAILURE() << snapshot.error().message;
    return {};
  }
  return *snapshot;
}

// The snapshot written back, its payload digest recomputed when asked.
ByteString write(Chip8SessionSnapshot snapshot, bool redigest = true) {
  // A changed payload with its digest recomputed passes the digest check and reaches the later
  // checks. Passing false keeps the stale digest, so restore stops at the digest check.
  if (redigest) snapshot.payload_digest = *snapshot_payload_digest(snapshot.payload);
  const std::string text = snapshot_text(snapshot);
  return ByteString(text.begin(), text.end());
}

// Returns the session's own snapshot bytes. On failure it records a non-fatal failure and returns
// empty bytes.
ByteString snapshot_of(Chip8Session& session) {
  auto bytes = session.snapshot();
  if (!bytes) {
    ADD_FAILURE() << bytes.error().message;
    return {};
  }
  return *bytes;
}

// The state bytes of the snapshot envelope an execute emits at `cycle`.
ByteString executed_snapshot_at(const RunSpec& run_spec, std::uint64_t cycle) {
  // A full execute with every emission recorded. Only the snapshot envelope whose step equals
  // `cycle` is returned, so `cycle` must be a multiple of the capture interval (41, 82, ... for
  // mid_frame_run).
  Chip8Session session = make_session(run_spec);
  lumivar::testing::RecordingSink sink("sink");
  if (auto summary = session.execute(sink); !summary) ADD_FAILURE() << summary.error().message;
  for (const lumivar::OwnedEmission& emission : sink.emissions) {
    if (emission.kind() != lumivar::EmissionKind::Snapshot) continue;
    const auto& envelope = emission.get<lumivar::SnapshotEnvelope>();
    if (envelope.step == cycle) return envelope.bytes;
  }
  ADD_FAILURE() << "no snapshot at cycle " << cycle;
  return {};
}

// Each call restores into its own new session, so every refusal is checked against an exact fresh
// session. Success is reported as the word "restored", so a row that wrongly passes shows up as a
// message mismatch.
std::string restore_error(const RunSpec& run_spec, const ByteString& bytes) {
  Chip8Session session = make_session(run_spec);
  auto restored = session.restore(bytes);
  return restored ? "restored" : restored.error().message;
}

// Builds an observation that captures a snapshot every `n` steps, which gives executed_snapshot_at
// its envelopes.
lumivar::ObservationRequest every_steps(std::uint64_t n) {
  lumivar::ObservationRequest observation;
  observation.snapshots.capture = {.kind = lumivar::SnapshotCaptureKind::EverySteps, .every_steps = n};
  return observation;
}

// Twelve cycles per frame, a key pressed at frame 0 and another at frame 5,
// snapshots every 41 cycles: the first lands on the fifth instruction of the
// fourth frame.
RunSpec mid_frame_run() {
  // The frame limit of 10 and the two-entry schedule are the bounds that the budget and cursor
  // refusal rows overstep.
  return RunSpec{.rom = kBusyLoop,
                 .cycles_per_frame = 12,
                 .frame_limit = 10,
                 .schedule = {{.ordinal = 0, .frame = 0, .key = 1, .active = true},
                              {.ordinal = 1, .frame = 5, .key = 2, .active = true}},
                 .observation = every_steps(41)};
}

// A snapshot of a session that never ran is Fresh. It is accepted by a session that was stepped
// and then reset, and it leaves that session able to execute, unlike an incremental restore.
TEST(SessionSnapshot, FreshSnapshotRestoresIntoAResetSessionAndLeavesItFresh) {
  const RunSpec run_spec{.rom = kBusyLoop, .frame_limit = 4};
  Chip8Session original = make_session(run_spec);
  const ByteString fresh = snapshot_of(original);
  EXPECT_EQ(parse(fresh).payload.lifecycle, SessionLifecycle::Fresh);

  Chip8Session other = make_session(run_spec);
  // Stepping first and resetting afterwards checks that reset brings a session back to the exact
  // fresh state that restore requires.
  ASSERT_TRUE(other.step());
  ASSERT_TRUE(other.reset());
  auto restored = other.restore(fresh);
  ASSERT_TRUE(restored) << restored.error().message;
  EXPECT_EQ(other.lifecycle(), SessionLifecycle::Fresh);
  // Restore followed by snapshot reproduces the original bytes exactly.
  EXPECT_EQ(snapshot_of(other), fresh);
  lumivar::testing::RecordingSink sink("sink");
  EXPECT_TRUE(other.execute(sink));
}

TEST(SessionSnapshot, MidFrameSnapshotRecordsItsPhaseAndRestoresExactly) {
  const RunSpec run_spec = mid_frame_run();
  // 41 cycles at 12 per frame is 3 completed frames (36 cycles) plus 5 cycles into the fourth
  // frame.
  const ByteString bytes = executed_snapshot_at(run_spec, 41);
  const Chip8SessionSnapshotPayload payload = parse(bytes).payload;
  EXPECT_EQ(payload.engine_cycle_count, 41u);
  EXPECT_EQ(payload.engine_frame_count, 3u);
  EXPECT_EQ(payload.cycles_into_frame, 5u);
  // At frame 3 the frame-0 entry has been consumed and the frame-5 entry has not, so the cursor is
  // 1.
  EXPECT_EQ(payload.next_scheduled_input, 1u);
  EXPECT_EQ(payload.lifecycle, SessionLifecycle::Incremental);

  Chip8Session session = make_session(run_spec);
  auto restored = session.restore(bytes);
  ASSERT_TRUE(restored) << restored.error().message;
  EXPECT_EQ(session.lifecycle(), SessionLifecycle::Incremental);
  EXPECT_EQ(session.emulator().cycle_count(), 41u);
  EXPECT_EQ(session.cycles_into_frame(), 5u);
  EXPECT_EQ(session.next_scheduled_input(), 1u);
  // The key from the frame-0 entry is still held down in the restored machine.
  EXPECT_TRUE(session.emulator().machine().key_down(1));
  EXPECT_EQ(snapshot_of(session), bytes);

  // Restored sessions step on; they do not execute.
  ASSERT_TRUE(session.step());
  // The step finishes the partial frame: 41 + 7 = 48 = 4 × 12 cycles, so the frame count becomes
  // 4.
  EXPECT_EQ(session.emulator().cycle_count(), 48u);
  EXPECT_EQ(session.emulator().frame_count(), 4u);
  lumivar::testing::RecordingSink sink("sink");
  EXPECT_EQ(session.execute(sink).error().message,
            "CHIP-8 session cannot execute after stepping, input, or snapshot restore; reset first");
}

TEST(SessionSnapshot, ChangedEngineStateFailsTheDigestAndThenTheReplay) {
  const RunSpec run_spec = mid_frame_run();
  Chip8SessionSnapshot snapshot = parse(executed_snapshot_at(run_spec, 41));
  // Flipping a payload byte without redigesting is caught by the digest check. With the digest
  // recomputed, the digest check passes and the replay catches the byte, because the replay from
  // the ROM rebuilds a state that differs in it.
  snapshot.payload.engine_state[14 + 0x300] ^= 1;  // a memory byte the program never touches
  EXPECT_EQ(restore_error(run_spec, write(snapshot, false)), "CHIP-8 session snapshot payload digest mismatch");
  EXPECT_EQ(restore_error(run_spec, write(snapshot)), "CHIP-8 snapshot replay produced different machine state");
}

TEST(SessionSnapshot, ScheduleMustKeepTheFrozenEntriesAsItsPrefix) {
  const RunSpec run_spec = mid_frame_run();
  const Chip8SessionSnapshot snapshot = parse(executed_snapshot_at(run_spec, 41));

  Chip8SessionSnapshot missing = snapshot;
  // Dropping the first frozen entry, with the cursor set back to 0 so the cursor checks stay
  // consistent, breaks the prefix rule on its own.
  missing.payload.scheduled_inputs.erase(missing.payload.scheduled_inputs.begin());
  missing.payload.next_scheduled_input = 0;
  EXPECT_EQ(restore_error(run_spec, write(missing)),
            "CHIP-8 session snapshot schedule does not preserve the frozen request prefix");

  Chip8SessionSnapshot appended = snapshot;
  const ScheduledKeyInput extra{.ordinal = 9, .frame = 8, .key = 4, .active = true};
  // Entries appended after the frozen ones are accepted. They extend the active schedule to 3
  // entries while the frozen schedule keeps its 2.
  appended.payload.scheduled_inputs.push_back(extra);
  Chip8Session session = make_session(run_spec);
  auto restored = session.restore(write(appended));
  ASSERT_TRUE(restored) << restored.error().message;
  ASSERT_EQ(session.active_schedule().size(), 3u);
  EXPECT_EQ(session.active_schedule().back(), extra);
  EXPECT_EQ(session.frozen_schedule().size(), 2u);
}

TEST(SessionSnapshot, BytesThatAreNoSnapshot) {
  const RunSpec run_spec{.rom = kBusyLoop};
  Chip8Session session = make_session(run_spec);
  // The raw machine image from encode_machine is recognised and refused as a legacy CPU-only
  // snapshot, not reported as a parse error.
  const ByteString image = encode_machine(session.emulator());
  EXPECT_EQ(restore_error(run_spec, image),
            "legacy CHIP-8 CPU-only snapshots are incompatible with exact session restore");
  ByteString broken_image = image;
  broken_image[kStateHeaderBytes + 65'588] = 17;  // SP beyond the stack
  // Once one byte of the image is changed, restore no longer reports it as legacy and falls
  // through to the JSON parse, which fails at the first character.
  EXPECT_EQ(restore_error(run_spec, broken_image),
            "invalid CHIP-8 session snapshot: expected value at line 1 column 1");
  EXPECT_EQ(restore_error(run_spec, ByteString{'[', '1', ']'}),
            "invalid CHIP-8 session snapshot: invalid type: sequence, expected struct Chip8SessionSnapshot at line 1 "
            "column 1");
  EXPECT_EQ(restore_error(run_spec, ByteString{}),
            "invalid CHIP-8 session snapshot: EOF while parsing a value at line 1 column 1");
  EXPECT_EQ(session.lifecycle(), SessionLifecycle::Fresh);
}

TEST(SessionSnapshot, HaltedSessionRestoresTerminalAndRefusesStepUntilReset) {
  const RunSpec run_spec{.rom = kHaltSecond, .frame_limit = 3};
  Chip8Session halted = make_session(run_spec);
  // One step runs LD V0, 1 and then EXIT. The halt makes the session Terminal.
  ASSERT_TRUE(halted.step());
  ASSERT_EQ(halted.lifecycle(), SessionLifecycle::Terminal);
  const ByteString bytes = snapshot_of(halted);
  EXPECT_EQ(parse(bytes).payload.lifecycle, SessionLifecycle::Terminal);

  Chip8Session session = make_session(run_spec);
  auto restored = session.restore(bytes);
  ASSERT_TRUE(restored) << restored.error().message;
  EXPECT_EQ(session.lifecycle(), SessionLifecycle::Terminal);
  EXPECT_TRUE(session.emulator().machine().halted);
  // A restored terminal session refuses to step until it is reset, just as the session that halted
  // would.
  EXPECT_EQ(session.step().error().message, "CHIP-8 session is terminal; reset before stepping");
  ASSERT_TRUE(session.reset());
  EXPECT_TRUE(session.step());
}

TEST(SessionSnapshot, RestoreNeedsAnExactFreshSession) {
  const RunSpec run_spec = mid_frame_run();
  const ByteString bytes = executed_snapshot_at(run_spec, 41);

  Chip8Session stepped = make_session(run_spec);
  ASSERT_TRUE(stepped.step());
  // The refused restore leaves the stepped session untouched, still at one frame of 12 cycles.
  EXPECT_EQ(stepped.restore(bytes).error().message, kExactFresh);
  EXPECT_EQ(stepped.emulator().cycle_count(), 12u);
  ASSERT_TRUE(stepped.reset());
  EXPECT_TRUE(stepped.restore(bytes));
  // A successful restore ends freshness, so a second restore into the same session is refused with
  // the same message.
  EXPECT_EQ(stepped.restore(bytes).error().message, kExactFresh);

  Chip8Session executed = make_session(run_spec);
  lumivar::testing::RecordingSink sink("sink");
  ASSERT_TRUE(executed.execute(sink));
  // A session that has executed is not fresh either.
  EXPECT_EQ(executed.restore(bytes).error().message, kExactFresh);
}

TEST(SessionSnapshot, IncrementalCaptureOfAHaltedMachineIsRefused) {
  // Snapshots every step: the halting instruction's snapshot is terminal, so
  // the run succeeds and records no incremental snapshot of the halted machine.
  RunSpec run_spec{.rom = kHaltSecond, .frame_limit = 3, .observation = every_steps(1)};
  Chip8Session session = make_session(run_spec);
  lumivar::testing::RecordingSink sink("sink");
  ASSERT_TRUE(session.execute(sink));
  std::vector<SessionLifecycle> recorded;
  for (const lumivar::OwnedEmission& emission : sink.emissions) {
    if (emission.kind() == lumivar::EmissionKind::Snapshot) {
      recorded.push_back(parse(emission.get<lumivar::SnapshotEnvelope>().bytes).payload.lifecycle);
    }
  }
  // With a snapshot every step, step 1 (after LD) is incremental and step 2 (after EXIT) is
  // terminal.
  EXPECT_EQ(recorded, (std::vector{SessionLifecycle::Incremental, SessionLifecycle::Terminal}));

  Chip8Session stepped = make_session(RunSpec{.rom = kHaltSecond, .frame_limit = 3});
  ASSERT_TRUE(stepped.step());
  auto position = SessionPosition{};
  auto identity = SnapshotIdentity{};
  // Capture itself refuses an incremental snapshot of a halted machine, here even with an empty
  // identity and position.
  EXPECT_EQ(
      capture_session_snapshot(identity, stepped.emulator(), position, SessionLifecycle::Incremental).error().message,
      "CHIP-8 incremental snapshot cannot contain a halted machine");
}

TEST(SessionSnapshot, RestoreHandsTheKeypadAndFrameToTheLiveKeypad) {
  const Chip8MachineContract contract = build_machine_contract();
  RunSpec run_spec = mid_frame_run();
  // The bundle record is prepared from the contract, the ROM, a run id and four JSON documents
  // (configuration, schedule, controls and canonical observation). Sessions created from it,
  // unlike make_session ones, carry a live keypad.
  const auto record = prepare_bundle_run(
      contract, run_spec.rom, "run-1",
      {testing::configuration_json(run_spec), testing::schedule_json(run_spec.schedule),
       testing::controls_json(run_spec), *lumivar::canonical_json_bytes(lumivar::to_json(run_spec.observation))});
  ASSERT_TRUE(record) << record.error().message;
  const ByteString bytes = executed_snapshot_at(run_spec, 41);

  auto session = create_session(*record, *contract.live_inputs);
  ASSERT_TRUE(session);
  ASSERT_NE(session->live_keypad(), nullptr);
  ASSERT_TRUE(session->restore(bytes));
  const auto keypad = session->live_keypad()->read();
  ASSERT_TRUE(keypad);
  // The mask has bit k set for key k: key 1 gives 1 << 1 = 0x0002. The frame matches the
  // snapshot's 3 completed frames.
  EXPECT_EQ(keypad->mask, 0x0002);  // key 1, pressed at frame 0
  EXPECT_EQ(keypad->frame, 3u);

  // A keypad left poisoned by a failed update: the replayed machine is taken
  // over, the rest of the session is not.
  ASSERT_TRUE(session->reset());
  // Throwing inside with_lock leaves the live keypad unreadable for the restore that follows.
  EXPECT_THROW((void)session->live_keypad()->with_lock([](LiveKeypad&) -> void { throw std::runtime_error("x"); }),
               std::runtime_error);
  EXPECT_EQ(session->restore(bytes).error().message, "CHIP-8 live-input state is unavailable");
  // The replayed machine at cycle 41 has been taken over, while the lifecycle and frame phase
  // still read as fresh.
  EXPECT_EQ(session->emulator().cycle_count(), 41u);
  EXPECT_EQ(session->lifecycle(), SessionLifecycle::Fresh);
  EXPECT_EQ(session->cycles_into_frame(), 0u);
}

// Each row starts from a real snapshot, changes it and writes it back with
// its payload digest recomputed; restore must stop at the row's check.
struct Refusal {
  // Shown by SCOPED_TRACE so that a failing row can be identified.
  const char* name;
  // Payload edit. It may be null for rows that change only the envelope.
  std::function<void(Chip8SessionSnapshotPayload&)> change;
  // The exact error expected from restore.
  std::string message;
  // Runs after the payload edit. Format and version sit outside the payload, so the recomputed
  // digest does not cover them.
  std::function<void(Chip8SessionSnapshot&)> change_envelope = nullptr;
};

// The base is parsed once, and each row edits its own copy, so no row sees another row's change.
void expect_refusals(const RunSpec& run_spec, const ByteString& base, const std::vector<Refusal>& refusals) {
  const Chip8SessionSnapshot snapshot = parse(base);
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.name);
    Chip8SessionSnapshot changed = snapshot;
    if (refusal.change) refusal.change(changed.payload);
    if (refusal.change_envelope) refusal.change_envelope(changed);
    EXPECT_EQ(restore_error(run_spec, write(changed)), refusal.message);
  }
}

// The base snapshot has 41 cycles, 3 frames, a phase of 5 and a cursor of 1 into a schedule of 2
// entries.
TEST(SessionSnapshot, RefusalsOfAMidFrameSnapshot) {
  const RunSpec run_spec = mid_frame_run();
  // Shared by the bundle, machine and emulator versions, the variant, the seed and the
  // initial-state digest, each compared with what the session was built from.
  const std::string runtime = "CHIP-8 session snapshot runtime identity mismatch";
  // A cursor of 0 at frame 3 leaves the frame-0 entry unconsumed. The rows around it overstep the
  // bounds one at a time: cursor 3 > 2 entries, frame 11 > limit 10, phase 13 > 12, and 3 × 12 + 4
  // = 40 ≠ 41.
  const std::string inconsistent = "CHIP-8 session snapshot stimulus cursor is inconsistent with its frame phase";
  expect_refusals(
      run_spec, executed_snapshot_at(run_spec, 41),
      {
          {"format", nullptr, R"(unsupported CHIP-8 session snapshot format "chip8.session.snapshot\"" version 5)",
           [](Chip8SessionSnapshot& s) { s.format += '"'; }},
          {"version", nullptr, R"(unsupported CHIP-8 session snapshot format "chip8.session.snapshot" version 4)",
           [](Chip8SessionSnapshot& s) { s.version = 4; }},
          {"request", [](auto& p) { p.request_digest.value[0] ^= 1; },
           "CHIP-8 session snapshot execution-request identity mismatch"},
          {"ROM", [](auto& p) { ++p.artifact.byte_len; }, "CHIP-8 session snapshot ROM identity mismatch"},
          {"bundle version", [](auto& p) { p.bundle_version = "0.1.1"; }, runtime},
          {"machine version", [](auto& p) { p.machine_version += "x"; }, runtime},
          {"emulator version", [](auto& p) { p.emulator_version += "x"; }, runtime},
          {"variant", [](auto& p) { p.variant = "vip"; }, runtime},
          {"seed", [](auto& p) { ++p.effective_seed; }, runtime},
          {"initial state", [](auto& p) { p.initial_state_digest.value[31] ^= 1; }, runtime},
          {"cursor past the schedule", [](auto& p) { p.next_scheduled_input = 3; },
           "CHIP-8 session snapshot schedule cursor exceeds its schedule"},
          {"frames past the budget", [](auto& p) { p.engine_frame_count = 11; },
           "CHIP-8 session snapshot exceeds the execution frame budget"},
          {"phase past the frame", [](auto& p) { p.cycles_into_frame = 13; },
           "CHIP-8 session snapshot has an invalid partial-frame phase"},
          {"phase off by one", [](auto& p) { p.cycles_into_frame = 4; },
           "CHIP-8 session snapshot cycle/frame phase is inconsistent: 41 cycles, 3 frames, 4 partial cycles"},
          {"frame-5 entry consumed", [](auto& p) { p.next_scheduled_input = 2; },
           "CHIP-8 session snapshot consumed a future-frame stimulus"},
          {"frame-0 entry not consumed", [](auto& p) { p.next_scheduled_input = 0; }, inconsistent},
          {"fresh", [](auto& p) { p.lifecycle = SessionLifecycle::Fresh; },
           "CHIP-8 fresh snapshot contains advanced session state"},
          {"finalized accumulator", [](auto& p) { p.event_projection_accumulator_active = false; },
           "CHIP-8 incremental snapshot has a finalized event projection accumulator"},
          {"metric evidence", [](auto& p) { p.engine_evidence.value[0] ^= 1; },
           "CHIP-8 snapshot replay produced different metric evidence"},
          {"extra entry applied",
           [](auto& p) {
             // The inserted frame-3 entry sits at index 1, where the frozen schedule has the
             // frame-5 entry. By frame it may be consumed at frame 3, so only the prefix check
             // rejects it.
             p.scheduled_inputs.insert(p.scheduled_inputs.begin() + 1,
                                       ScheduledKeyInput{.ordinal = 7, .frame = 3, .key = 9, .active = true});
             // A cursor of 2 counts both the frame-0 entry and the inserted one as consumed.
             p.next_scheduled_input = 2;
           },
           "CHIP-8 session snapshot schedule does not preserve the frozen request prefix"},
      });
}

TEST(SessionSnapshot, RefusalsOfTheReplay) {
  // No frozen schedule, so appended entries pass the prefix check.
  RunSpec run_spec = mid_frame_run();
  // With no frozen schedule, any entries are appended ones, so the edited schedules reach the
  // replay checks.
  run_spec.schedule.clear();
  expect_refusals(run_spec, executed_snapshot_at(run_spec, 41),
                  {
                      {"entries out of frame order",
                       [](auto& p) {
                         // The frame-1 entry comes before a frame-0 one. With both counted as
                         // consumed, the replay cannot pass the frame-0 boundary in order.
                         p.scheduled_inputs = {{.ordinal = 0, .frame = 1, .key = 4, .active = true},
                                               {.ordinal = 1, .frame = 0, .key = 5, .active = true}};
                         p.next_scheduled_input = 2;
                       },
                       "CHIP-8 snapshot replay missed a consumed stimulus boundary"},
                      {"entry the run never applied",
                       [](auto& p) {
                         // The replay applies key 4 at frame 1, which the recorded run never did,
                         // so the rebuilt machine state differs from the recorded engine state.
                         p.scheduled_inputs = {{.ordinal = 0, .frame = 1, .key = 4, .active = true}};
                         p.next_scheduled_input = 1;
                       },
                       "CHIP-8 snapshot replay produced different machine state"},
                  });

  // At 4 cycles per frame, one step halts the machine after its 2 instructions, partway through
  // frame 0.
  const RunSpec halting{.rom = kHaltSecond, .cycles_per_frame = 4, .frame_limit = 3};
  Chip8Session halted = make_session(halting);
  ASSERT_TRUE(halted.step());
  expect_refusals(halting, snapshot_of(halted),
                  {
                      {"incremental", [](auto& p) { p.lifecycle = SessionLifecycle::Incremental; },
                       "CHIP-8 incremental snapshot contains a halted machine"},
                      {"one more partial step",
                       [](auto& p) {
                         // Claiming a third partial cycle makes the replay attempt a step after
                         // the halt, which is partial step index 2.
                         p.cycles_into_frame = 3;
                         p.engine_cycle_count = 3;
                       },
                       "CHIP-8 snapshot replay terminated before partial step 2: Halted"},
                      {"a whole frame",
                       [](auto& p) {
                         // Claiming a completed frame 0 of 4 cycles fails because the machine
                         // halts inside that frame.
                         p.cycles_into_frame = 0;
                         p.engine_frame_count = 1;
                         p.engine_cycle_count = 4;
                       },
                       "CHIP-8 snapshot replay terminated before completed frame 0: Halted"},
                  });
}

TEST(SessionSnapshot, RefusalsOfLifecycleAndBudgets) {
  // Two steps of one frame each exhaust the frame limit of 2.
  const RunSpec run_spec{.rom = kBusyLoop, .cycles_per_frame = 12, .frame_limit = 2};
  // An untouched session's snapshot is the base for the lifecycle refusals.
  Chip8Session fresh = make_session(run_spec);
  expect_refusals(run_spec, snapshot_of(fresh),
                  {
                      {"fresh with a sequence", [](auto& p) { p.next_sequence = 1; },
                       "CHIP-8 fresh snapshot contains advanced session state"},
                      {"incremental at the start", [](auto& p) { p.lifecycle = SessionLifecycle::Incremental; },
                       "CHIP-8 incremental snapshot contains only fresh session state"},
                  });
  Chip8Session exhausted = make_session(run_spec);
  ASSERT_TRUE(exhausted.step());
  ASSERT_TRUE(exhausted.step());
  // Exhausting the frame budget makes the session Terminal without a halt, so only the lifecycle
  // label can be made inconsistent.
  ASSERT_EQ(exhausted.lifecycle(), SessionLifecycle::Terminal);
  expect_refusals(run_spec, snapshot_of(exhausted),
                  {{"incremental at the budget", [](auto& p) { p.lifecycle = SessionLifecycle::Incremental; },
                    "CHIP-8 incremental snapshot has exhausted the frame budget"}});

  RunSpec step_limited = run_spec;
  // One step is 12 cycles, within the limit of 20. The edited count of 21 exceeds it.
  step_limited.step_limit = 20;
  Chip8Session limited = make_session(step_limited);
  ASSERT_TRUE(limited.step());
  expect_refusals(step_limited, snapshot_of(limited),
                  {{"cycles past the step budget", [](auto& p) { p.engine_cycle_count = 21; },
                    "CHIP-8 session snapshot exceeds the execution step budget"}});

  RunSpec endless = run_spec;
  // An unbounded frame limit keeps the frame-budget check from firing before the overflow checks.
  endless.frame_limit = std::numeric_limits<std::uint64_t>::max();
  Chip8Session endless_session = make_session(endless);
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  expect_refusals(endless, snapshot_of(endless_session),
                  {
                      {"completed cycles overflow", [](auto& p) { p.engine_frame_count = kMax / 12 + 1; },
                       "CHIP-8 snapshot completed-cycle count overflow"},
                      {"partial cycles overflow",
                       [](auto& p) {
                         // kMax leaves a remainder of 3 when divided by 12, so kMax / 12 × 12 is
                         // kMax − 3. Adding 4 partial cycles overflows by one, while adding 3
                         // would still fit.
                         p.engine_frame_count = kMax / 12;
                         p.cycles_into_frame = 4;
                       },
                       "CHIP-8 snapshot cycle count overflow"},
                  });
}

}  // namespace
}  // namespace chip8::bundle
