// Snapshot evidence of execute: when the policy takes snapshots, where they
// stand among the other evidence, and the lifecycle each records.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chip8_bundle/emulator_session/chip8_session.hpp"
#include "chip8_bundle/emulator_session/session_testing.hpp"
#include "chip8_bundle/session_snapshot/session_snapshot.hpp"
#include "lumivar_core/emission/emission_sink_testing.hpp"

namespace chip8::bundle {
namespace {

using lumivar::EventKindTag;
using lumivar::NormalizedEvent;
using lumivar::OwnedEmission;
using testing::make_session;
using testing::RunSpec;

const std::vector<std::uint8_t> kLoopForever = {0x12, 0x00};
const std::vector<std::uint8_t> kInvalidFirst = {0x51, 0x21};

Chip8SessionSnapshot parse(const lumivar::ByteString& bytes) {
  return *read_session_snapshot(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// One line per event or snapshot: "frame_completed@8" for an event at cycle 8,
// "snapshot@8:incremental 2/0" for a snapshot with its recorded lifecycle,
// completed frames and cycles into the frame. Each snapshot's envelope
// sequence must be its snapshot_captured event's and its payload's.
std::vector<std::string> snapshot_log(const lumivar::ObservationRequest& observation,
                                      const std::vector<std::uint8_t>& rom) {
  RunSpec run_spec{.rom = rom, .cycles_per_frame = 4, .frame_limit = 3, .observation = observation};
  run_spec.observation.normalized_events.events =
      lumivar::EventSelection::of_kinds({EventKindTag::FrameCompleted, EventKindTag::SnapshotCaptured,
                                         EventKindTag::RunHalted, EventKindTag::RunCrashed});
  Chip8Session session = make_session(run_spec);
  lumivar::testing::RecordingSink sink("sink");
  if (auto summary = session.execute(sink); !summary) ADD_FAILURE() << summary.error().message;
  std::vector<std::string> log;
  std::uint64_t last_sequence = 0;
  for (const OwnedEmission& emission : sink.emissions) {
    if (emission.kind() == lumivar::EmissionKind::Event) {
      const auto& event = emission.get<NormalizedEvent>();
      last_sequence = event.sequence;
      log.push_back(lumivar::event_kind_text(event.kind) + "@" + std::to_string(event.step));
    } else if (emission.kind() == lumivar::EmissionKind::Snapshot) {
      const auto& envelope = emission.get<lumivar::SnapshotEnvelope>();
      const Chip8SessionSnapshotPayload payload = parse(envelope.bytes).payload;
      EXPECT_EQ(envelope.sequence, last_sequence);
      EXPECT_EQ(payload.next_sequence, envelope.sequence);
      log.push_back("snapshot@" + std::to_string(envelope.step) + ":" + std::string(spelling(payload.lifecycle)) + " " +
                    std::to_string(payload.engine_frame_count) + "/" + std::to_string(payload.cycles_into_frame));
    }
  }
  return log;
}

lumivar::ObservationRequest policy(lumivar::SnapshotCaptureKind kind, std::uint64_t every_steps = 0) {
  lumivar::ObservationRequest observation;
  observation.snapshots.capture = {.kind = kind, .every_steps = every_steps};
  return observation;
}

TEST(SnapshotEvidence, EveryNStepsAtFrameEndsAndTheLastFrame) {
  // A snapshot on a frame's last instruction precedes that frame's
  // frame_completed and does not count the frame yet, except on the last
  // frame the limit allows: there it follows frame_completed and is terminal.
  EXPECT_EQ(snapshot_log(policy(lumivar::SnapshotCaptureKind::EverySteps, 4), kLoopForever),
            (std::vector<std::string>{"snapshot_captured@4", "snapshot@4:incremental 0/4", "frame_completed@4",
                                      "snapshot_captured@8", "snapshot@8:incremental 1/4", "frame_completed@8",
                                      "frame_completed@12", "snapshot_captured@12", "snapshot@12:terminal 3/0",
                                      "run_halted@12"}));
  EXPECT_EQ(snapshot_log(policy(lumivar::SnapshotCaptureKind::EverySteps, 5), kLoopForever),
            (std::vector<std::string>{"frame_completed@4", "snapshot_captured@5", "snapshot@5:incremental 1/1",
                                      "frame_completed@8", "snapshot_captured@10", "snapshot@10:incremental 2/2",
                                      "frame_completed@12", "run_halted@12"}));
}

TEST(SnapshotEvidence, PoliciesThatTakeOneOrNoSnapshot) {
  EXPECT_EQ(
      snapshot_log(policy(lumivar::SnapshotCaptureKind::EverySteps, 0), kLoopForever),
      (std::vector<std::string>{"frame_completed@4", "frame_completed@8", "frame_completed@12", "run_halted@12"}));
  EXPECT_EQ(snapshot_log(policy(lumivar::SnapshotCaptureKind::Final), kLoopForever),
            (std::vector<std::string>{"frame_completed@4", "frame_completed@8", "frame_completed@12",
                                      "snapshot_captured@12", "snapshot@12:terminal 3/0", "run_halted@12"}));
  // The faulting instruction's snapshot is terminal, and its frame never completes.
  EXPECT_EQ(snapshot_log(policy(lumivar::SnapshotCaptureKind::EverySteps, 1), kInvalidFirst),
            (std::vector<std::string>{"snapshot_captured@1", "snapshot@1:terminal 0/1", "run_crashed@1"}));
  EXPECT_EQ(snapshot_log(policy(lumivar::SnapshotCaptureKind::Final), kInvalidFirst),
            (std::vector<std::string>{"snapshot_captured@1", "snapshot@1:terminal 0/1", "run_crashed@1"}));
}

}  // namespace
}  // namespace chip8::bundle
