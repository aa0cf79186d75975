/*
 * Checks OwnedEmission, which pairs one record of each EmissionKind with the text it is emitted
 * as. payload_json is the record's canonical JSON, record_json wraps that payload in an object
 * holding the kind's spelling and the record, and logical_bytes is a size chosen per kind. Each
 * kind's factory returns a Result and fails when the record holds a non-finite float. The
 * run-started cases compare the payload with the request's test tree, check that the record shares
 * its request, and check that record_json_size matches the text written later.
 * NativeEvidenceRecord's envelope check is tested last.
 */
#include "lumivar_core/run_identity/run_contract_testing.hpp"
#include "lumivar_core/emission/owned_emission.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>

#include "lumivar_core/encoding/canonical_json.hpp"
#include "lumivar_core/encoding/hex_testing.hpp"
#include "lumivar_core/event/normalized_event_testing.hpp"
#include "lumivar_core/schedule/execution_request_testing.hpp"

namespace lumivar {
namespace {

// The request's tree with the artifact replaced by its length.
JsonValue run_started_tree(const RunStartedRecord& record) {
  // Starting from the request's own test tree means the payload comparisons below check exactly
  // one difference: the artifact's bytes give way to their count, so a three-byte artifact becomes
  // artifact_length_bytes 3.
  JsonObject tree = testing::execution_request_tree(*record.request).as<JsonObject>();
  tree.erase("artifact");
  tree.emplace("artifact_length_bytes", JsonValue(record.artifact_length_bytes));
  return JsonValue(std::move(tree));
}

TEST(OwnedEmission, KindsSpellingsAndChannels) {
  struct Case {
    EmissionKind kind;
    std::string_view spelling;
    std::optional<EvidenceChannel> channel;
  };
  // Listed in enum order, so the loop also checks that each kind's numeric value equals its index;
  // reordering either the enum or this table fails. An evidence receipt has no channel, and
  // run_started and run_finished share the envelope channel.
  const Case cases[] = {
      {EmissionKind::RunStarted, "run_started", EvidenceChannel::Envelope},
      {EmissionKind::Event, "event", EvidenceChannel::NormalizedEvents},
      {EmissionKind::NativeEvidence, "native_evidence", EvidenceChannel::NativeEvidence},
      {EmissionKind::InputValueEvidence, "input_value_evidence", EvidenceChannel::InputValueEvidence},
      {EmissionKind::Frame, "frame", EvidenceChannel::Frames},
      {EmissionKind::Snapshot, "snapshot", EvidenceChannel::Snapshots},
      {EmissionKind::EvidenceReceipt, "evidence_receipt", std::nullopt},
      {EmissionKind::RunFinished, "run_finished", EvidenceChannel::Envelope},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(static_cast<std::size_t>(cases[i].kind), i);
    EXPECT_EQ(spelling(cases[i].kind), cases[i].spelling);
    EXPECT_EQ(emission_channel(cases[i].kind), cases[i].channel);
  }
}

TEST(OwnedEmission, EventCarriesItsCanonicalJsonOnce) {
  NormalizedEvent event = testing::full_event();
  // The reference text and run ID member come from encode_normalized_event, so the emission is
  // checked against that encoder's own output.
  CanonicalEventJson encoded = encode_normalized_event(event).value();
  OwnedEmission emission = OwnedEmission::event(event).value();
  EXPECT_EQ(emission.kind(), EmissionKind::Event);
  EXPECT_EQ(emission.get<NormalizedEvent>(), event);
  EXPECT_BYTES_EQ(encoded.json, emission.payload_json());
  EXPECT_EQ(emission.run_id_member(), encoded.run_id_member);
  // For an event, logical_bytes is the length of its canonical JSON text.
  EXPECT_EQ(emission.logical_bytes(), encoded.json.size());
  // record_json puts the payload under a record key after the kind's spelling; write_record must
  // produce the same bytes into a caller's writer.
  std::string record = R"({"kind":"event","record":)" + encoded.json + "}";
  EXPECT_BYTES_EQ(record, emission.record_json());
  JsonWriter writer;
  emission.write_record(writer);
  EXPECT_BYTES_EQ(record, writer.view());
}

TEST(OwnedEmission, RecordGoldenVectors) {
  // The golden record shows where the arguments land: "run-1", "chip8" and "mv" become run_id,
  // machine_id and machine_version, 3 and 9 become sequence and step, and the envelope schema is
  // filled in as lumivar.native_evidence 1.0.0.
  NativeEvidenceRecord native =
      native_evidence_record("run-1", "chip8", "mv",
                             NativeEvent{{"chip8.event", {1, 0, 0}}, "chip8.framebuffer", JsonObject{{"w", 64}}}, 3, 9);
  // The golden record shows these four fields written as cycles 10, frames 2, termination and
  // boot_success, with keys in byte order inside a common object.
  RunFinishedRecord finished{RunFinishedCommon{10, 2, "step_limit", true}};
  struct Case {
    Result<OwnedEmission> emission;
    std::string_view record;
    std::uint64_t logical_bytes;  // 0 means the JSON length
  };
  const Case cases[] = {
      {OwnedEmission::native_evidence(native),
       R"({"kind":"native_evidence","record":{"machine_id":"chip8","machine_version":"mv",)"
       R"("native_event":{"kind":"chip8.framebuffer","payload":{"w":64},)"
       R"("schema":{"id":"chip8.event","version":{"major":1,"minor":0,"patch":0}}},"run_id":"run-1",)"
       R"("schema":{"id":"lumivar.native_evidence","version":{"major":1,"minor":0,"patch":0}},"sequence":3,"step":9}})",
       0},
      {OwnedEmission::run_finished(finished),
       R"({"kind":"run_finished","record":{"common":{"boot_success":true,"cycles":10,"frames":2,"termination":"step_limit"}}})",
       0},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(c.emission.has_value());
    EXPECT_BYTES_EQ(c.record, c.emission->record_json());
  }
  // A native-evidence record counts its payload's length, while a run-finished record counts zero
  // logical bytes.
  EXPECT_EQ(cases[0].emission->logical_bytes(), cases[0].emission->payload_json().size());
  EXPECT_EQ(cases[1].emission->logical_bytes(), 0u);
}

TEST(OwnedEmission, SizesOfTheOtherKinds) {
  // A 300-byte snapshot: its logical size is the byte string's length, not the length of the JSON
  // envelope around it.
  SnapshotEnvelope envelope = snapshot_envelope({"s", {1, 0, 0}}, "r", "chip8", "mv", 0, 0, ByteString(300, 7));
  OwnedEmission snapshot = OwnedEmission::snapshot(envelope).value();
  EXPECT_EQ(snapshot.logical_bytes(), 300u);
  JsonWriter snapshot_json;
  write_snapshot_envelope(snapshot_json, envelope);
  // The payload is exactly what write_snapshot_envelope writes for the same envelope.
  EXPECT_EQ(snapshot.payload_json(), snapshot_json.view());

  FrameArtifact artifact = frame_artifact_fingerprint({"f", {1, 0, 0}}, "r", "chip8", "mv", 1, 2, 3, {1, 2});
  OwnedEmission frame = OwnedEmission::frame(artifact).value();
  // A frame artifact, like an event, counts its whole payload text.
  EXPECT_EQ(frame.logical_bytes(), frame.payload_json().size());

  OwnedEmission receipt = OwnedEmission::evidence_receipt(EvidenceReceipt{}).value();
  // A default receipt counts zero, and its canonical payload opens with budgets, which is
  // therefore its first key in byte order.
  EXPECT_EQ(receipt.logical_bytes(), 0u);
  EXPECT_TRUE(receipt.payload_json().starts_with(R"({"budgets":)"));

  InputApplication application;
  application.input_id = "chip8.key.a";
  application.input_schema = SchemaRef{"chip8.input.key", {1, 0, 0}};
  application.source = InputSource::scheduled(4);
  application.application_coordinate = InputCoordinate::frame(12);
  application.payload = TypedInputPayload{{"chip8.input.key", {1, 0, 0}}, StructuredValue::boolean(true)};
  OwnedEmission input = OwnedEmission::input_value_evidence(application).value();
  // The input evidence payload is the canonical JSON of to_json(application), and its logical size
  // is that text's length.
  EXPECT_EQ(input.payload_json(), canonical_json_bytes(to_json(application)).value());
  EXPECT_EQ(input.logical_bytes(), input.payload_json().size());
}

TEST(OwnedEmission, RunStartedIsTheRequestWithTheArtifactLength) {
  ExecutionRequest request;
  request.run_id = "run-1";
  request.machine_id = "chip8";
  request.artifact = {0x12, 0x00, 0xA0};
  request.configuration = MachineConfiguration{{"chip8.configuration", {1, 0, 0}}, StructuredValue::null()};
  request.input_schedule = empty_input_schedule();
  request.prepared_observation_id = ContentDigest::sha256(Sha256Digest{});
  RunStartedRecord record = run_started_record(request);
  // run_started_record takes artifact_length_bytes from the request's artifact, here 3 bytes.
  EXPECT_EQ(record.artifact_length_bytes, 3u);

  OwnedEmission emission = OwnedEmission::run_started(record).value();
  EXPECT_BYTES_EQ(canonical_json_bytes(run_started_tree(record)).value(), emission.payload_json());
  // Canonical key order puts artifact_length_bytes before configuration, and no artifact key
  // remains in the payload.
  EXPECT_TRUE(emission.payload_json().starts_with(R"({"artifact_length_bytes":3,"configuration":)"));
  // Run-started records, like run-finished ones, count zero logical bytes.
  EXPECT_EQ(emission.logical_bytes(), 0u);
}

TEST(OwnedEmission, RunStartedWithAPreparedIdentityIsItsCanonicalJson) {
  const ExecutionRequest request =
      testing::prepared_test_request("run-2", {0x12, 0x00, 0xA0, 0x50, 0xFF}, empty_input_schedule());
  // prepared_test_request supplies a prepared run identity, so this case also covers the
  // identity's members in the payload.
  ASSERT_TRUE(request.prepared_run_identity.has_value());
  const RunStartedRecord record = run_started_record(request);
  OwnedEmission emission = OwnedEmission::run_started(record).value();
  EXPECT_BYTES_EQ(canonical_json_bytes(run_started_tree(record)).value(), emission.payload_json());
}

// The record shares the request, and its text (written only when asked for)
// is the canonical JSON of the whole tree, schedules written entry by entry
// included.
TEST(OwnedEmission, RunStartedSharesTheRequestAndWritesItsTextOnDemand) {
  InputSchedule schedule = empty_input_schedule();
  schedule.entries = {testing::test_key_entry(2, 0, true), testing::test_key_entry(5, 3, false)};
  const ExecutionRequest request = testing::prepared_test_request("run-3", {0x12, 0x00}, schedule);
  ASSERT_TRUE(request.prepared_run_identity.has_value());
  ASSERT_EQ(request.prepared_run_identity->resolved_input_schedule.entries.size(), 2u);
  // The request is held as a shared const object, so the record can keep the same pointer instead
  // of a copy, as the next checks confirm.
  const auto shared = std::make_shared<const ExecutionRequest>(request);

  const RunStartedRecord record = run_started_record(shared);
  EXPECT_EQ(record.request.get(), shared.get());
  EXPECT_EQ(record.artifact_length_bytes, 2u);
  EXPECT_EQ(record, run_started_record(request));  // equal by content, not by address
  OwnedEmission emission = OwnedEmission::run_started(record).value();
  // The emission's held record still points at the same request, so building the emission does not
  // duplicate it.
  EXPECT_EQ(emission.get<RunStartedRecord>().request.get(), shared.get());
  EXPECT_BYTES_EQ(canonical_json_bytes(run_started_tree(record)).value(), emission.payload_json());
  // The wrapper has the same form as the event's, with run_started as the kind.
  EXPECT_BYTES_EQ(R"({"kind":"run_started","record":)" + std::string(emission.payload_json()) + "}",
                  emission.record_json());
}

// A run-started record's size is measured without its text: a long ROM and
// schedule make the text far longer than the measuring writer's working
// buffer, and the size equals the text written afterwards.
TEST(OwnedEmission, RunStartedRecordSizeIsMeasuredWithoutTheText) {
  ExecutionRequest request;
  request.run_id = "run-4";
  request.machine_id = "chip8";
  request.artifact.resize(6000);
  // 6000 artifact bytes whose values vary with the index.
  for (std::size_t i = 0; i < request.artifact.size(); ++i) request.artifact[i] = static_cast<std::uint8_t>(i * 37);
  request.configuration = testing::test_configuration({});
  request.input_schedule = empty_input_schedule();
  // 100 schedule entries, one per frame, whose other two arguments cycle with periods 16 and 3.
  for (std::uint64_t frame = 0; frame < 100; ++frame) {
    request.input_schedule.entries.push_back(testing::test_key_entry(frame, frame % 16, frame % 3 == 0));
  }
  request.prepared_observation_id = ContentDigest::sha256(Sha256Digest{});
  const OwnedEmission emission = OwnedEmission::run_started(run_started_record(request)).value();
  // Measured first, before record_json has produced any text for this emission.
  const std::uint64_t measured = emission.record_json_size();
  // The lower bound keeps the case a long text, as the comment above requires.
  EXPECT_GT(measured, 16000u);
  EXPECT_EQ(measured, emission.record_json().size());
  EXPECT_EQ(measured, emission.record_json_size());  // the same once the text exists
  const OwnedEmission finished = OwnedEmission::run_finished(RunFinishedRecord{{7, 1, "halted", true}}).value();
  // A small run-finished record must also measure exactly its text.
  EXPECT_EQ(finished.record_json_size(), finished.record_json().size());
}

TEST(OwnedEmission, NonFinitePayloadIsRefused) {
  // NaN reaches the payload through a native event's payload and, below, through an event
  // extension.
  JsonValue nan(std::numeric_limits<double>::quiet_NaN());
  NativeEvidenceRecord native =
      native_evidence_record("r", "chip8", "mv", NativeEvent{{"e", {1, 0, 0}}, "k", nan}, 0, 0);
  NormalizedEvent event = testing::minimal_event();
  event.extensions.emplace("x", nan);
  // Each factory returns an error instead of an emission, with the canonical JSON non-finite
  // message.
  for (const Result<OwnedEmission>& emission : {OwnedEmission::native_evidence(native), OwnedEmission::event(event)}) {
    ASSERT_FALSE(emission.has_value());
    EXPECT_EQ(emission.error().message, "cannot convert value to canonical JSON: non-finite float");
  }
}

TEST(NativeEvidenceRecord, Check) {
  NativeEvidenceRecord good =
      native_evidence_record("r", "chip8", "mv", NativeEvent{{"chip8.event", {1, 0, 0}}, "chip8.coverage", {}}, 0, 0);
  // native_evidence_record fills in the envelope schema lumivar.native_evidence 1.0.0, and a
  // native event with an empty payload passes the check.
  EXPECT_EQ(good.schema, (SchemaRef{"lumivar.native_evidence", {1, 0, 0}}));
  EXPECT_TRUE(check_native_evidence_record(good).has_value());

  struct Case {
    // Captureless lambdas convert to this plain function pointer.
    void (*change)(NativeEvidenceRecord&);
    std::string_view message;
  };
  // A minor version of 2 is refused just as a different id is, and the message spells the rejected
  // schema as id major.minor.patch. A kind holding only a space, a tab and a newline counts as
  // empty.
  const Case cases[] = {
      {[](NativeEvidenceRecord& r) { r.schema.version.minor = 2; },
       "unsupported native-evidence envelope schema lumivar.native_evidence 1.2.0"},
      {[](NativeEvidenceRecord& r) { r.schema.id = "lumivar.native"; },
       "unsupported native-evidence envelope schema lumivar.native 1.0.0"},
      {[](NativeEvidenceRecord& r) { r.native_event.kind = ""; }, "native-evidence event kind cannot be empty"},
      {[](NativeEvidenceRecord& r) { r.native_event.kind = " \t\n"; }, "native-evidence event kind cannot be empty"},
  };
  for (const Case& c : cases) {
    // Each case alters a fresh copy of the good record, so every failure comes from its single
    // change.
    NativeEvidenceRecord record = good;
    c.change(record);
    Result<void> result = check_native_evidence_record(record);
    // The expected message is streamed on failure to name the case.
    ASSERT_FALSE(result.has_value()) << c.message;
    EXPECT_EQ(result.error().message, c.message);
  }
}

}  // namespace
}  // namespace lumivar
