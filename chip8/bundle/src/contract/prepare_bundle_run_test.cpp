/*
 * Tests prepare_bundle_run through both overloads. One goes against a contract built in the test,
 * whose registry can be inspected; the other goes against the shared contract, whose calls pass
 * through a thread-local memo of documents. The tests cover null documents selecting the defaults,
 * identities that ignore member, key and entry order, agreement between the two overloads,
 * whitespace around documents, and the message of each failing step. Each failure is tried twice
 * so that a memo hit must fail the same way. A defaults run then follows, to show that the failure
 * leaves nothing behind that breaks later calls.
 */
#include "chip8_bundle/contract/prepare_bundle_run.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lumivar_core/encoding/canonical_json.hpp"
#include "lumivar_core/observation/observation_request.hpp"

namespace chip8::bundle {
namespace {

using SV = lumivar::StructuredValue;

// Four bytes, which is within the artifact limits of 1 to 65024 bytes.
const lumivar::ByteString kRom = {0x00, 0xE0, 0x12, 0x00};

// Sets quirks vip and 20 cycles per frame and leaves out machine_seed.
constexpr std::string_view kConfiguration =
    R"({"schema": {"id": "chip8.machine_configuration", "version": {"major": 2, "minor": 0, "patch": 0}},)"
    R"( "value": {"Map": {"quirks": {"Text": "vip"}, "cycles_per_frame": {"Unsigned": 20}}}})";
// The same configuration with the map keys and the members in another order.
constexpr std::string_view kConfigurationReordered =
    R"({"value": {"Map": {"cycles_per_frame": {"Unsigned": 20}, "quirks": {"Text": "vip"}}},)"
    R"( "schema": {"version": {"patch": 0, "minor": 0, "major": 2}, "id": "chip8.machine_configuration"}})";

// Wraps comma-joined entry texts in an input_schedule document of schema 1.0.0.
std::string schedule_json(const std::string& entries) {
  return R"({"schema": {"id": "lumivar.input_schedule", "version": {"major": 1, "minor": 0, "patch": 0}}, "entries": [)" +
         entries + "]}";
}

// Builds one frame-coordinate entry pressing `id`. The ordinal and the frame are set
// independently, so a test can list entries out of ordinal order or move one entry to another
// frame.
std::string key_entry(std::uint64_t ordinal, std::uint64_t frame, const std::string& id = "chip8.key.1") {
  return R"({"ordinal": )" + std::to_string(ordinal) + R"(, "coordinate": {"kind": "frame", "value": {"frame": )" +
         std::to_string(frame) + R"(}}, "input_id": ")" + id +
         R"(", "payload": {"schema": {"id": "chip8.input.key", "version": {"major": 1, "minor": 0, "patch": 0}},)"
         R"( "value": {"Bool": true}}})";
}

// Serialises through canonical JSON, so requests that are equal give byte-equal documents, which
// matters for the memo's exact-text matching. The dereference assumes that serialisation succeeds.
std::string observation_json(const lumivar::ObservationRequest& request) {
  return *lumivar::canonical_json_bytes(lumivar::to_json(request));
}

// Passing null for a document selects its default: prepare_against replaces a null configuration
// with the schema's default, and the other readers give their default values.
RunDocumentTexts all_null() { return {"null", "null", "null", "null"}; }

TEST(PrepareBundleRun, AllNullDocumentsSelectTheDefaults) {
  const Chip8MachineContract contract = build_machine_contract();
  // The call goes against the test's own contract, so its registry can be checked below.
  auto record = prepare_bundle_run(contract, kRom, "run-1", all_null());
  ASSERT_TRUE(record) << record.error().message;
  const lumivar::ExecutionRequest& request = record->request;
  EXPECT_EQ(request.run_id, "run-1");
  EXPECT_EQ(request.machine_id, "chip8");
  EXPECT_EQ(request.artifact, kRom);
  // The configuration default is derived from a fresh configuration schema, so it must equal what
  // the contract's schema yields.
  EXPECT_EQ(request.configuration, *lumivar::default_configuration(build_configuration_schema()));
  EXPECT_EQ(request.input_schedule, lumivar::empty_input_schedule());
  EXPECT_EQ(request.execution_controls, lumivar::ExecutionControls{});
  EXPECT_EQ(request.observation, lumivar::default_observation_request());
  EXPECT_EQ(request.prepared_observation_id, record->prepared_observation.identity);
  EXPECT_EQ(request.prepared_run_identity, record->prepared_run.identity);
  EXPECT_EQ(record->artifact, kRom);
  EXPECT_EQ(record->prepared_run.identity.artifact_identity.canonical_value, kRom);
  EXPECT_TRUE(lumivar::check_execution_request(request));
  EXPECT_TRUE(lumivar::check_prepared_run(record->prepared_run));
  // Every CHIP-8 key is live, so the run's keypad state is registered.
  ASSERT_NE(record->live_keypad, nullptr);
  // The record's keypad is the same shared object that is registered under run-1 in the caller's
  // contract, not a copy.
  EXPECT_EQ(contract.live_inputs->find("run-1"), record->live_keypad);
  EXPECT_EQ(record->prepared_run.input_interface.live_inputs.size(), 16u);
}

TEST(PrepareBundleRun, IdentityBytesAreReproducible) {
  // The schedule lists ordinal 2 (frame 1) before ordinal 1 (frame 0).
  const std::string schedule = schedule_json(key_entry(2, 1) + ", " + key_entry(1, 0));
  const RunDocumentTexts documents{kConfiguration, schedule, "null", "null"};
  auto first = prepare_bundle_run(kRom, "run-1", documents);
  // The second call reads every document from this thread's memo, yet it must give byte-equal
  // identity bytes.
  auto second = prepare_bundle_run(kRom, "run-1", documents);
  RunDocumentTexts reordered = documents;
  reordered.configuration = kConfigurationReordered;
  const std::string swapped_schedule = schedule_json(key_entry(1, 0) + ", " + key_entry(2, 1));
  reordered.input_schedule = swapped_schedule;
  // Member order, map key order, entry order and the run ID all differ from the first call, yet
  // the run identity and the observation identity must equal the first call's.
  auto third = prepare_bundle_run(kRom, "another-run", reordered);
  ASSERT_TRUE(first && second && third) << (first ? second ? third.error() : second.error() : first.error()).message;
  EXPECT_EQ(first->prepared_run.identity.canonical_bytes, second->prepared_run.identity.canonical_bytes);
  EXPECT_EQ(first->prepared_run.identity, third->prepared_run.identity);
  EXPECT_EQ(first->prepared_observation.identity, third->prepared_observation.identity);

  RunDocumentTexts other_frame = documents;
  // Moving ordinal 1 from frame 0 to frame 3 must change the canonical bytes, because an entry's
  // frame is part of the identity.
  const std::string moved = schedule_json(key_entry(2, 1) + ", " + key_entry(1, 3));
  other_frame.input_schedule = moved;
  // The dereference assumes this preparation succeeds, and its failure would show as a crash
  // rather than a message.
  EXPECT_NE(prepare_bundle_run(kRom, "run-1", other_frame)->prepared_run.identity.canonical_bytes,
            first->prepared_run.identity.canonical_bytes);
}

// The calls without a contract share one contract's fixed parts; they must
// prepare exactly what a contract built for the call prepares, and each run
// must still get a keypad state of its own.
TEST(PrepareBundleRun, SharedContractPreparesWhatAFreshContractPrepares) {
  // Uses key f, the last declared key, alongside the default key 1.
  const std::string schedule = schedule_json(key_entry(2, 1) + ", " + key_entry(1, 0, "chip8.key.f"));
  // A non-null controls document with frame_limit 9, so the controls also pass through the memo
  // and must come out the same.
  const RunDocumentTexts documents{kConfiguration, schedule, R"({"frame_limit": 9, "bundle_limits": []})", "null"};
  const Chip8MachineContract contract = build_machine_contract();
  auto expected = prepare_bundle_run(contract, kRom, "run-1", documents);
  auto shared = prepare_bundle_run(kRom, "run-1", documents);
  auto again = prepare_bundle_run(kRom, "run-1", documents);
  ASSERT_TRUE(expected && shared && again) << (expected ? shared.error() : expected.error()).message;
  // `shared` is the first shared call, which reads the documents and keeps them. `again` is served
  // from the memo. Both must equal the fresh contract's result part by part.
  for (const auto* record : {&*shared, &*again}) {
    EXPECT_EQ(record->request, expected->request);
    EXPECT_EQ(record->prepared_run, expected->prepared_run);
    EXPECT_EQ(record->prepared_observation, expected->prepared_observation);
    EXPECT_EQ(record->artifact, expected->artifact);
    ASSERT_NE(record->live_keypad, nullptr);
    // A newly registered keypad must read as a default LiveKeypad.
    EXPECT_EQ(*record->live_keypad->read(), LiveKeypad{});
  }
  // Nothing of the shared calls lands in a registry anyone can see.
  EXPECT_EQ(contract.live_inputs->find("run-1"), expected->live_keypad);
  // Changing one shared keypad's mask must leave the other keypads at their default, which shows
  // that each call got a state of its own.
  ASSERT_TRUE(shared->live_keypad->with_lock([](LiveKeypad& keypad) { keypad.mask = 0x0003; }));
  EXPECT_NE(again->live_keypad, shared->live_keypad);
  EXPECT_EQ(*again->live_keypad->read(), LiveKeypad{});
  EXPECT_EQ(*expected->live_keypad->read(), LiveKeypad{});

  // chip8.key.10 is not among the sixteen declared inputs, so both overloads must fail with the
  // same message.
  const std::string undeclared_schedule = schedule_json(key_entry(1, 0, "chip8.key.10"));
  const RunDocumentTexts undeclared{"null", undeclared_schedule, "null", "null"};
  EXPECT_EQ(prepare_bundle_run(kRom, "run-2", undeclared).error().message,
            prepare_bundle_run(contract, kRom, "run-2", undeclared).error().message);
}

// The shared calls keep the observation last prepared from a document; a run
// with another document, or with one that fails, must not see it.
TEST(PrepareBundleRun, SharedContractObservationFollowsEachDocument) {
  // Three requests that differ only in their capability lists: framebuffer required, coverage
  // optional, and coverage selected twice, which fails.
  lumivar::ObservationRequest framebuffer;
  framebuffer.capabilities = {{"chip8.framebuffer", true, nullptr}};
  lumivar::ObservationRequest coverage;
  coverage.capabilities = {{"chip8.coverage", false, nullptr}};
  lumivar::ObservationRequest twice;
  twice.capabilities = {{"chip8.coverage", false, nullptr}, {"chip8.coverage", false, nullptr}};
  // The order makes the memo hit (framebuffer twice), be replaced (coverage), meet a failing
  // document (twice), and then serve coverage, null and framebuffer again. Each of these must
  // still match a preparation without a memo.
  const std::vector<std::string> documents = {
      observation_json(framebuffer), observation_json(framebuffer), observation_json(coverage),
      observation_json(twice),       observation_json(coverage),    "null",
      observation_json(framebuffer),
  };
  const Chip8MachineContract contract = build_machine_contract();
  for (const std::string& observation : documents) {
    const RunDocumentTexts texts{"null", "null", "null", observation};
    auto expected = prepare_bundle_run(contract, kRom, "run", texts);
    auto shared = prepare_bundle_run(kRom, "run", texts);
    // Success or failure must agree between the two overloads, and on failure the messages must be
    // the same.
    ASSERT_EQ(shared.has_value(), expected.has_value()) << observation;
    if (!expected) {
      EXPECT_EQ(shared.error().message, expected.error().message);
      continue;
    }
    EXPECT_EQ(shared->prepared_observation, expected->prepared_observation) << observation;
    EXPECT_EQ(shared->request, expected->request) << observation;
  }
}

TEST(PrepareBundleRun, WhitespaceAroundDocumentsIsAccepted) {
  const std::string padded = " \t\r\n" + std::string(kConfiguration) + "\n  ";
  // The memo compares exact text, so these padded documents are read afresh; spaces, tabs and line
  // breaks around each value must not stop it being read.
  EXPECT_TRUE(prepare_bundle_run(kRom, "run", {padded, " null ", "\nnull\n", "null\t"}));
}

// The ROM defaults to kRom and the run ID to "run", so each case names only what it changes.
struct Failure {
  const char* name;
  RunDocumentTexts documents;
  std::string message;
  lumivar::ByteString rom = kRom;
  std::string run_id = "run";
};

// clang-format off
TEST(PrepareBundleRun, FailuresInStepOrder) {
  // Schema version 2.0.0 is refused; the expected message names 2.1.0 as the supported version.
  lumivar::ObservationRequest bad_version;
  bad_version.schema_version = {2, 0, 0};
  const std::string bad_version_json = observation_json(bad_version);
  lumivar::ObservationRequest twice;
  twice.capabilities = {{"chip8.coverage", false, nullptr}, {"chip8.coverage", false, nullptr},
                        {"chip8.framebuffer", false, nullptr}, {"chip8.framebuffer", false, nullptr}};
  const std::string twice_json = observation_json(twice);
  // Readable JSON whose value is an array, which the configuration check refuses because it is not
  // a string-keyed map.
  const std::string array_configuration =
      R"({"schema": {"id": "chip8.machine_configuration", "version": {"major": 2, "minor": 0, "patch": 0}}, "value": {"Array": []}})";
  // Version 2.0.1 is one patch above the declared 2.0.0 and must not match it.
  const std::string newer_configuration =
      R"({"schema": {"id": "chip8.machine_configuration", "version": {"major": 2, "minor": 0, "patch": 1}}, "value": {"Map": {}}})";
  // Two entries both carry ordinal 1, at frames 0 and 2.
  const std::string repeated_ordinal = schedule_json(key_entry(1, 0) + ", " + key_entry(1, 2));
  const std::string undeclared = schedule_json(key_entry(1, 0, "chip8.key.10"));
  // The same limit ID appears twice, and the failure must be reported as a repeat rather than as
  // an unsupported limit.
  const std::string twice_limited =
      R"({"bundle_limits": [{"limit_id": "chip8.x", "value": {"schema": {"id": "s", "version": {"major": 1, "minor": 0, "patch": 0}}, "value": "Null"}},)"
      R"( {"limit_id": "chip8.x", "value": {"schema": {"id": "s", "version": {"major": 1, "minor": 0, "patch": 0}}, "value": "Null"}}]})";
  const std::string limited =
      R"({"bundle_limits": [{"limit_id": "chip8.x", "value": {"schema": {"id": "s", "version": {"major": 1, "minor": 0, "patch": 0}}, "value": "Null"}}]})";

  // The cases follow prepare_against's order. Reading goes configuration, schedule, controls, then
  // observation, so in the first case the configuration's error ("null x") is reported even though
  // the other documents are "[". Then the observation check comes before the configuration check,
  // and that check comes before the schedule check. After these come the request's member checks
  // (run ID, repeated limits) and finally the checks against the contract (schema version, ROM
  // length, declared keys, supported limits).
  const std::vector<Failure> cases = {
      {"configuration text", {"null x", "[", "[", "["}, "configuration is invalid JSON: trailing characters at line 1 column 6"},
      {"configuration shape", {"{\"schema\": 1}", "null", "null", "null"},
       "configuration is invalid JSON: invalid type: integer `1`, expected struct SchemaRef at line 1 column 12"},
      {"schedule text", {"null", "nul", "null", "null"}, "input_schedule is invalid JSON: EOF while parsing a value at line 1 column 3"},
      {"controls text", {"null", "null", R"({"frame_limit": 1})", "["},
       "execution_controls is invalid JSON: missing field `bundle_limits` at line 1 column 18"},
      {"observation text", {"null", "null", "null", "{}"}, "observation is invalid JSON: missing field `schema_version` at line 1 column 2"},
      {"observation before configuration shape", {array_configuration, repeated_ordinal, "null", bad_version_json},
       "unsupported emission request schema 2.0.0; expected 2.1.0"},
      {"configuration shape before schedule", {array_configuration, repeated_ordinal, "null", "null"},
       "machine configuration value must be a string-keyed map"},
      {"schedule", {"null", repeated_ordinal, "null", "null"}, "input schedule repeats ordinal 1"},
      {"observation problems joined", {"null", "null", "null", twice_json},
       "observation request selects capability chip8.coverage more than once; observation request selects "
       "capability chip8.framebuffer more than once"},
      {"empty run ID", all_null(), "execution request has an empty run ID", kRom, " "},
      {"repeated bundle limit", {"null", "null", twice_limited, "null"}, "execution request repeats bundle limit chip8.x"},
      {"configuration schema version", {newer_configuration, "null", "null", "null"},
       "machine configuration schema chip8.machine_configuration 2.0.1 does not match declared schema "
       "chip8.machine_configuration 2.0.0"},
      {"empty ROM", all_null(), "artifact has 0 bytes; minimum is 1", {}},
      {"oversized ROM", all_null(), "artifact has 65025 bytes; maximum is 65024", lumivar::ByteString(65025, 0)},
      {"undeclared key", {"null", undeclared, "null", "null"}, "input schedule references undeclared input chip8.key.10"},
      {"bundle limit", {"null", "null", limited, "null"}, "execution controls reference unsupported limit chip8.x"},
  };
  for (const Failure& c : cases) {
    // Twice: the second time, the documents that were read and checked come
    // from this thread's memo, and the failure must be the same.
    for (int attempt = 0; attempt < 2; ++attempt) {
      auto record = prepare_bundle_run(c.rom, c.run_id, c.documents);
      ASSERT_FALSE(record) << c.name;
      EXPECT_EQ(record.error().message, c.message) << c.name << ", attempt " << attempt;
    }
    // A defaults run after each case must still succeed, so a failure, whether read fresh or from
    // the memo, leaves nothing behind that breaks the next preparation.
    auto defaults = prepare_bundle_run(kRom, "run", all_null());
    ASSERT_TRUE(defaults) << "after " << c.name << ": " << defaults.error().message;
  }
}
// clang-format on

}  // namespace
}  // namespace chip8::bundle
