/*
 * Tests run preparation and the checks that guard each prepared part: artifact length and
 * alignment, machine identity fields, the live-input interface and whole-run preparation with the
 * order of its failures. Most tests cover the prepared-run identity's canonical bytes. They must
 * not change when inputs are merely reordered or the run ID differs, must change with every
 * resolved input, and must match a structured value of a fixed layout. Bytes written directly from
 * the parts must equal those of that value, and tampering must be caught. Fixtures come from the
 * testing namespace's contract, configuration, key-entry and limit helpers.
 */
#include "lumivar_core/run_identity/prepared_run.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "lumivar_core/encoding/canonical_structured_bytes.hpp"
#include "lumivar_core/run_identity/prepared_run_identity_testing.hpp"
#include "lumivar_core/run_identity/run_contract_testing.hpp"

namespace lumivar {
namespace {

using SV = StructuredValue;
using testing::kTestKeySchema;
using testing::kTestLimitSchema;
using testing::test_configuration;
using testing::test_key_entry;
using testing::test_limit;
using testing::test_run_contract;

// The four-byte ROM meets the test contract's one-byte minimum, which appears in the
// empty-artifact failure below.
const ByteString kRom = {0x12, 0x00, 0xA2, 0x2A};

InputSchedule schedule_of(std::vector<ScheduledInput> entries) {
  return InputSchedule{input_schedule_schema(), std::move(entries)};
}

// Every argument has a default, so a test overrides only what it varies; the contract and
// configuration overrides stay fixed.
Result<PreparedRun> prepare(const ExecutionControls& controls = {},
                            const InputSchedule& schedule = empty_input_schedule(), std::string_view run_id = "run-1",
                            ByteView rom = kRom) {
  return prepare_run(run_id, test_run_contract(), rom, test_configuration({}), schedule, controls);
}

struct ArtifactCase {
  std::uint64_t min_length, max_length, alignment;
  std::size_t artifact_length;
  std::string message;  // empty: accepted
};

TEST(ArtifactContract, LengthAndAlignmentChecks) {
  // Worked cases: length 1 is under minimum 2; length 3 is not a multiple of alignment 2; length 0
  // is accepted when the minimum is 0; min 5 over max 4 fails before the length is checked;
  // alignment 0 is reported although length 7 also exceeds maximum 4, so alignment is checked
  // before length.
  const std::vector<ArtifactCase> cases = {
      {2, 4, 1, 2, ""},
      {2, 4, 1, 4, ""},
      {2, 4, 1, 1, "artifact has 1 bytes; minimum is 2"},
      {2, 4, 1, 5, "artifact has 5 bytes; maximum is 4"},
      {0, 8, 2, 3, "artifact length 3 is not aligned to 2 bytes"},
      {0, 8, 2, 0, ""},
      {5, 4, 1, 4, "artifact minimum length exceeds maximum length"},
      {0, 4, 0, 7, "artifact alignment must be non-zero"},
  };
  for (const ArtifactCase& c : cases) {
    // The fields are the schema reference, an optional encoding extension, the minimum and maximum
    // length, and the alignment.
    const ArtifactContract contract{{"a", {1, 0, 0}}, std::nullopt, c.min_length, c.max_length, c.alignment};
    const ByteString artifact(c.artifact_length, 0xAB);
    auto identity = prepare_artifact_identity(contract, artifact);
    if (c.message.empty()) {
      ASSERT_TRUE(identity) << identity.error().message;
      EXPECT_EQ(identity->canonical_value, artifact);
      // Without an extension, the encoding equals a default ArtifactEncoding, whose JSON is the
      // plain string "raw_bytes".
      EXPECT_EQ(identity->encoding, ArtifactEncoding{});
    } else {
      ASSERT_FALSE(identity) << c.message;
      EXPECT_EQ(identity.error().message, c.message);
    }
  }
}

TEST(ArtifactContract, IdentitySchemaAndExtensionChecks) {
  const ByteString one(1, 0);
  // A whitespace-only ID counts as empty, here and for the extension below.
  EXPECT_EQ(prepare_artifact_identity({{" ", {1, 0, 0}}, std::nullopt, 0, 4, 1}, one).error().message,
            "artifact identity has an empty schema ID");
  EXPECT_EQ(prepare_artifact_identity({{"a", {1, 0, 0}}, std::string("  "), 0, 4, 1}, one).error().message,
            "artifact encoding extension must not be empty");
  auto with_extension = prepare_artifact_identity({{"a", {1, 0, 0}}, std::string("ch8"), 0, 4, 1}, one);
  ASSERT_TRUE(with_extension);
  // With an extension, the encoding's JSON becomes an object carrying an "extension" member
  // instead of a plain string.
  EXPECT_EQ(to_json(with_extension->encoding).as<JsonObject>().at("extension"), JsonValue("ch8"));
  EXPECT_EQ(to_json(ArtifactEncoding{}), JsonValue("raw_bytes"));
}

TEST(MachineIdentity, CheckFailuresInOrder) {
  const MachineIdentity valid = test_run_contract().machine;
  EXPECT_TRUE(check_machine_identity(valid));
  struct Case {
    void (*change)(MachineIdentity&);
    std::string message;
  };
  const std::vector<Case> cases = {
      {[](MachineIdentity& m) {
         m.machine_id = " ";
         m.bundle_version = "";
       },
       "machine identity has an empty machine ID"},
      {[](MachineIdentity& m) { m.bundle_version = ""; }, "machine identity has an empty bundle version"},
      {[](MachineIdentity& m) { m.machine_version = "\t"; }, "machine identity has an empty machine version"},
      {[](MachineIdentity& m) { m.emulator_version = ""; }, "machine identity has an empty emulator version"},
      {[](MachineIdentity& m) { m.contract_schema.id = ""; }, "machine contract identity has an empty schema ID"},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh copy of the valid identity, so the other cases each carry one
    // fault.
    MachineIdentity identity = valid;
    c.change(identity);
    EXPECT_EQ(check_machine_identity(identity).error().message, c.message);
  }
}

TEST(InputInterface, HoldsOnlyLiveInputsInIdOrder) {
  auto interface = prepare_input_interface(test_run_contract().input_catalog);
  ASSERT_TRUE(interface) << interface.error().message;
  // The catalog also declares test.key.a, which schedules use, but only test.key.b is live, so the
  // map has a single entry.
  ASSERT_EQ(interface->live_inputs.size(), 1u);
  EXPECT_EQ(interface->live_inputs.begin()->first, "test.key.b");
  EXPECT_EQ(interface->live_inputs.begin()->second.payload_schema, testing::kTestKeySchema);

  InputCatalog scheduled_only = test_run_contract().input_catalog;
  // Turning off live delivery on the first catalog entry leaves no live input; preparation then
  // succeeds with an empty map instead of failing.
  scheduled_only.inputs[0].delivery_modes.live = false;
  auto empty = prepare_input_interface(scheduled_only);
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->declares_live_inputs());
  EXPECT_TRUE(empty->live_inputs.empty());
}

TEST(InputInterface, CheckFailures) {
  const PreparedInputInterface valid = *prepare_input_interface(test_run_contract().input_catalog);
  PreparedInputInterface renamed = valid;
  // Only the entry's ID changes while its map key stays test.key.b, and the check reports that
  // mismatch.
  renamed.live_inputs.begin()->second.input_id = "test.key.c";
  EXPECT_EQ(check_input_interface(renamed).error().message,
            "prepared live-input map key test.key.b does not match entry test.key.c");
  PreparedInputInterface blank = valid;
  blank.live_inputs.begin()->second.payload_schema.id = "";
  EXPECT_EQ(check_input_interface(blank).error().message, "prepared live-input payload has an empty schema ID");
  PreparedInputInterface bad_policy = valid;
  bad_policy.live_inputs.begin()->second.coordinate_policy.schema.id = "";
  EXPECT_EQ(check_input_interface(bad_policy).error().message, "coordinate policy has an empty schema ID");
}

TEST(PreparedRun, PreparationResolvesEveryPart) {
  // Limits arrive as b then a, and entries with ordinals 4 then 1; the assertions below show
  // preparation sorts both.
  auto run = prepare(ExecutionControls{10, 500, {test_limit("test.limit.b", 2), test_limit("test.limit.a", 1)}},
                     schedule_of({test_key_entry(4, 3, false), test_key_entry(1, 2, true, "test.key.b")}));
  ASSERT_TRUE(run) << run.error().message;
  EXPECT_EQ(run->run_id, "run-1");
  EXPECT_EQ(run->machine_id, "testmachine");
  // An empty override map still resolves to three configuration fields, which the layout test
  // below names as mode, count and seed.
  EXPECT_EQ(run->configuration.value.as<StructuredMap>().size(), 3u);
  ASSERT_EQ(run->input_schedule.entries.size(), 2u);
  EXPECT_EQ(run->input_schedule.entries[0].ordinal, 1u);
  EXPECT_EQ(run->execution_controls.bundle_limits[0].limit_id, "test.limit.a");
  EXPECT_EQ(run->identity.configuration, run->configuration);
  EXPECT_EQ(run->identity.resolved_input_schedule, run->input_schedule);
  EXPECT_EQ(run->identity.artifact_identity.canonical_value, kRom);
  EXPECT_TRUE(check_prepared_run(*run));
  EXPECT_TRUE(check_live_input_support(*run, true));
  // The run declares the live input test.key.b, so it needs a bundle that reports live-input
  // support.
  EXPECT_EQ(check_live_input_support(*run, false).error().message,
            "prepared run declares live inputs but the bundle exposes no live-input capability");
}

// clang-format off
TEST(PreparedRun, PreparationFailuresInStepOrder) {
  RunContract contract = test_run_contract();
  // An empty machine ID that is only reported once the run ID passes.
  contract.machine.machine_id = "";
  // The run ID comes first, the machine identity before the artifact.
  EXPECT_EQ(prepare_run(" ", contract, ByteString{}, test_configuration({}), empty_input_schedule(), {})
                .error().message,
            "prepared run has an empty run ID");
  EXPECT_EQ(prepare_run("r", contract, ByteString{}, test_configuration({}), empty_input_schedule(), {})
                .error().message,
            "machine identity has an empty machine ID");
  // An empty ROM fails the contract's one-byte minimum.
  EXPECT_EQ(prepare({}, empty_input_schedule(), "r", ByteString{}).error().message, "artifact has 0 bytes; minimum is 1");
  StructuredMap unknown;
  unknown.emplace("zz", SV::null());
  // Both the configuration and the schedule are bad here, and the configuration error wins, so
  // configuration is checked before the schedule.
  EXPECT_EQ(prepare_run("r", test_run_contract(), kRom, test_configuration(unknown),
                        schedule_of({test_key_entry(1, 0, true, "nope")}), {})
                .error().message,
            "machine configuration contains unknown field \"zz\"");
  // Schedule and controls are both bad here, and the schedule error wins.
  EXPECT_EQ(prepare(ExecutionControls{{}, {}, {test_limit("x.y", 1)}}, schedule_of({test_key_entry(1, 0, true, "nope")}))
                .error().message,
            "input schedule references undeclared input nope");
  EXPECT_EQ(prepare(ExecutionControls{{}, {}, {test_limit("x.y", 1)}}).error().message,
            "execution controls reference unsupported limit x.y");
}
// clang-format on

TEST(PreparedRunIdentity, IdenticalInputsGiveIdenticalBytes) {
  const ExecutionControls controls{10, std::nullopt, {test_limit("test.limit.a", 1), test_limit("test.limit.b", 2)}};
  const InputSchedule schedule = schedule_of({test_key_entry(2, 0, true), test_key_entry(1, 0, false)});
  auto first = prepare(controls, schedule);
  auto second = prepare(controls, schedule);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->identity, second->identity);

  // The run ID is not part of the identity; bundle limits are sorted first.
  auto other_run = prepare(controls, schedule, "another-run");
  ExecutionControls reversed = controls;
  std::swap(reversed.bundle_limits[0], reversed.bundle_limits[1]);
  auto reordered = prepare(reversed, schedule);
  InputSchedule swapped_entries = schedule;
  // Entries with ordinals 2 and 1 are swapped; the bytes still match, so entries are put in a
  // fixed order before encoding.
  std::swap(swapped_entries.entries[0], swapped_entries.entries[1]);
  auto entries_reordered = prepare(controls, swapped_entries);
  ASSERT_TRUE(other_run && reordered && entries_reordered);
  EXPECT_EQ(other_run->identity.canonical_bytes, first->identity.canonical_bytes);
  EXPECT_EQ(reordered->identity.canonical_bytes, first->identity.canonical_bytes);
  EXPECT_EQ(entries_reordered->identity.canonical_bytes, first->identity.canonical_bytes);
}

TEST(PreparedRunIdentity, EveryResolvedInputChangesTheBytes) {
  const ExecutionControls controls{10, std::nullopt, {}};
  const InputSchedule schedule = schedule_of({test_key_entry(2, 0, true)});
  const ByteString base = prepare(controls, schedule)->identity.canonical_bytes;
  StructuredMap slow;
  slow.emplace("mode", SV::text("slow"));
  // Each variant changes one thing from base: no frame limit, step limit 0 instead of absent, an
  // added limit, ordinal 3 instead of 2, frame 1 instead of 0, a one-byte ROM, and mode "slow". A
  // step limit of 0 must differ from an absent one.
  const std::vector<ByteString> variants = {
      prepare(ExecutionControls{std::nullopt, std::nullopt, {}}, schedule)->identity.canonical_bytes,
      prepare(ExecutionControls{10, 0, {}}, schedule)->identity.canonical_bytes,
      prepare(ExecutionControls{10, std::nullopt, {test_limit("test.limit.a", 0)}}, schedule)->identity.canonical_bytes,
      prepare(controls, schedule_of({test_key_entry(3, 0, true)}))->identity.canonical_bytes,
      prepare(controls, schedule_of({test_key_entry(2, 1, true)}))->identity.canonical_bytes,
      prepare(controls, schedule, "run-1", ByteString{0x12})->identity.canonical_bytes,
      prepare_run("run-1", test_run_contract(), kRom, test_configuration(slow), schedule, controls)
          ->identity.canonical_bytes,
  };
  for (std::size_t i = 0; i < variants.size(); ++i) EXPECT_NE(variants[i], base) << "variant " << i;
}

TEST(PreparedRunIdentity, CanonicalValueLayout) {
  auto run = prepare(ExecutionControls{10, std::nullopt, {test_limit("test.limit.a", 7)}},
                     schedule_of({test_key_entry(2, 5, true)}));
  ASSERT_TRUE(run);
  // clang-format off
  auto schema = [](std::string id) {
    StructuredMap version{{"major", SV::unsigned_integer(1)}, {"minor", SV::unsigned_integer(0)},
                          {"patch", SV::unsigned_integer(0)}};
    return SV::map({{"id", SV::text(std::move(id))}, {"version", SV::map(version)}});
  };
  // clang-format on
  auto field = [](std::string name, SV value) {
    return SV::map({{"name", SV::text(std::move(name))}, {"value", std::move(value)}});
  };
  // The layout is a map holding the identity schema and a fields array of name/value pairs in
  // document order. Here live_inputs is an array of entries rather than a keyed map, the encoding
  // is a map with a kind, and a frame coordinate's value is a plain integer (5).
  const SV expected = SV::map({
      {"schema", schema("lumivar.prepared_run_identity")},
      {"fields",
       SV::array({
           field("artifact_identity", SV::map({{"schema", schema("test.rom")},
                                               {"encoding", SV::map({{"kind", SV::text("raw_bytes")}})},
                                               {"canonical_value", SV::bytes(kRom)}})),
           field("machine_identity", SV::map({{"machine_id", SV::text("testmachine")},
                                              {"bundle_version", SV::text("1.0.0")},
                                              {"machine_version", SV::text("semantics.v1")},
                                              {"emulator_version", SV::text("emulator/1")},
                                              {"contract_schema", schema("test.contract")}})),
           field("configuration", SV::map({{"schema", schema("test.configuration")},
                                           {"value", SV::map({{"mode", SV::text("fast")},
                                                              {"count", SV::unsigned_integer(4)},
                                                              {"seed", SV::unsigned_integer(0)}})}})),
           field(
               "resolved_input_schedule",
               SV::map({{"schema", schema("lumivar.input_schedule")},
                        {"entries",
                         SV::array({SV::map({
                             {"ordinal", SV::unsigned_integer(2)},
                             {"coordinate", SV::map({{"kind", SV::text("frame")}, {"value", SV::unsigned_integer(5)}})},
                             {"input_id", SV::text("test.key.a")},
                             {"payload", SV::map({{"schema", schema("test.key")}, {"value", SV::boolean(true)}})},
                         })})}})),
           field(
               "prepared_input_interface",
               SV::map({{"live_inputs", SV::array({SV::map({{"input_id", SV::text("test.key.b")},
                                                            {"payload_schema", schema("test.key")},
                                                            {"coordinate_policy",
                                                             SV::map({{"schema", schema("lumivar.coordinate.frame")},
                                                                      {"boundary", SV::text("frame_start")}})}})})}})),
           field("execution_controls",
                 SV::map({{"frame_limit", SV::unsigned_integer(10)},
                          {"step_limit", SV::null()},
                          {"bundle_limits",
                           SV::array({SV::map({{"limit_id", SV::text("test.limit.a")},
                                               {"value", SV::map({{"schema", schema("test.limit.u64")},
                                                                  {"value", SV::unsigned_integer(7)}})}})})}})),
       })},
  });
  const PreparedRunIdentity& identity = run->identity;
  EXPECT_EQ(testing::prepared_run_identity_canonical_value(identity), expected);
  // The stored bytes must equal the canonical encoding of exactly this value.
  EXPECT_EQ(identity.canonical_bytes, *canonical_structured_bytes(expected));
}

// The bytes are written straight from the parts; they must stay those of the
// canonical value for every shape a part can take, and refuse what the
// canonical value refuses.
TEST(PreparedRunIdentity, BytesMatchTheCanonicalValueForEveryPartShape) {
  // From here the identity is edited by hand and no longer matches the contract; only agreement
  // between the two byte paths is tested.
  PreparedRunIdentity identity = prepare()->identity;
  identity.artifact_identity.encoding.extension = "gz";
  StructuredMap nested;
  // The nested map mixes negative zero, a signed integer, text, bytes, null and keys of different
  // lengths, and is reused as a payload, a coordinate value and a limit value.
  nested.emplace("zeta", SV::floating(-0.0));
  nested.emplace("a", SV::array({SV::signed_integer(-3), SV::text("x"), SV::bytes({1, 2}), SV::null()}));
  nested.emplace("longer_key_than_the_others", SV::floating(2.5));
  StructuredMap configuration;
  configuration.emplace("mode", SV::text("slow"));
  configuration.emplace("nested", SV::map(nested));
  identity.configuration.value = SV::map(configuration);
  // The configuration's bytes are recomputed so that the part stays consistent with its new value.
  identity.configuration.canonical_bytes = *canonical_structured_bytes(identity.configuration.value);
  const SchemaRef coordinate_schema{"test.coordinate", {2, 1, 3}};
  // The entries cover the frame, step, bundle-defined, cycle and tick coordinate kinds. Values
  // 70000 and 5000000000 exceed 16 and 32 bits, and the payloads include a map, 300, null and
  // false.
  identity.resolved_input_schedule.entries = {
      test_key_entry(1, 0, true),
      ScheduledInput{4, InputCoordinate::step(9), "test.key.b", TypedInputPayload{kTestKeySchema, SV::map(nested)}},
      ScheduledInput{7, InputCoordinate::bundle_defined(coordinate_schema, SV::map(nested)), "test.key.a",
                     TypedInputPayload{kTestKeySchema, SV::unsigned_integer(300)}},
      ScheduledInput{8, InputCoordinate::cycle(70000), "test.key.a", TypedInputPayload{kTestKeySchema, SV::null()}},
      ScheduledInput{9, InputCoordinate::tick(5000000000), "test.key.a",
                     TypedInputPayload{kTestKeySchema, SV::boolean(false)}},
  };
  identity.execution_controls = PreparedExecutionControls{
      std::nullopt,
      123456,
      {test_limit("a.limit", 1), BundleExecutionLimit{"b.limit", {kTestLimitSchema, SV::map(nested)}}}};
  // direct encodes the parts straight to bytes; through_tree builds the canonical structured value
  // first and encodes that.
  auto direct = [](const PreparedRunIdentity& id) {
    return rebuild_prepared_run_identity_bytes(id.artifact_identity, id.machine_identity, id.configuration,
                                               id.resolved_input_schedule, id.prepared_input_interface,
                                               id.execution_controls);
  };
  auto through_tree = [](const PreparedRunIdentity& id) {
    return canonical_structured_bytes(testing::prepared_run_identity_canonical_value(id));
  };
  ASSERT_TRUE(direct(identity));
  EXPECT_EQ(*direct(identity), *through_tree(identity));

  PreparedRunIdentity no_live_inputs = identity;
  // An empty live-input map must still encode the same way along both paths.
  no_live_inputs.prepared_input_interface.live_inputs.clear();
  EXPECT_EQ(*direct(no_live_inputs), *through_tree(no_live_inputs));

  PreparedRunIdentity infinite_limit = identity;
  // An infinite limit value must fail on both paths with the same error text.
  infinite_limit.execution_controls.bundle_limits[0].value.value =
      SV::floating(std::numeric_limits<double>::infinity());
  EXPECT_EQ(direct(infinite_limit).error().message, through_tree(infinite_limit).error().message);
  EXPECT_EQ(direct(infinite_limit).error().message, "canonical structured values reject non-finite floats");
}

TEST(PreparedRunIdentity, CheckRefusesTamperedBytesAndParts) {
  const PreparedRunIdentity identity = prepare()->identity;
  EXPECT_TRUE(check_prepared_run_identity(identity));
  PreparedRunIdentity tampered = identity;
  // Flipping the low bit of a middle byte must make the stored bytes disagree with the parts.
  tampered.canonical_bytes[tampered.canonical_bytes.size() / 2] ^= 0x01;
  EXPECT_EQ(check_prepared_run_identity(tampered).error().message,
            "prepared-run identity canonical bytes do not match envelope");
  PreparedRunIdentity unsorted = identity;
  // With limits listed b.b before a.a, the check reports the ordering fault rather than a byte
  // mismatch.
  unsorted.execution_controls.bundle_limits = {test_limit("b.b", 1), test_limit("a.a", 1)};
  EXPECT_EQ(check_prepared_run_identity(unsorted).error().message, "prepared bundle limits must be sorted and unique");
  PreparedRunIdentity bad_configuration = identity;
  // Empty configuration bytes no longer match the configuration value, and the check reports that.
  bad_configuration.configuration.canonical_bytes.clear();
  EXPECT_EQ(check_prepared_run_identity(bad_configuration).error().message,
            "prepared configuration canonical bytes do not match value");
}

TEST(PreparedRun, CheckFailures) {
  const PreparedRun run = *prepare(ExecutionControls{10, std::nullopt, {}});
  PreparedRun blank_id = run;
  // A newline-only run ID counts as empty, like the whitespace IDs above.
  blank_id.run_id = "\n";
  EXPECT_EQ(check_prepared_run(blank_id).error().message, "prepared run has an empty run ID");

  // A resolved configuration that differs from the identity's, consistent in itself.
  PreparedRun other_configuration = run;
  StructuredMap slow;
  slow.emplace("mode", SV::text("slow"));
  // This configuration is valid in itself, but it no longer matches the identity's copy, so the
  // run's resolved state is compared against its identity.
  other_configuration.configuration =
      *prepare_configuration(test_configuration(slow), test_run_contract().configuration_schema);
  EXPECT_EQ(check_prepared_run(other_configuration).error().message,
            "prepared run identity does not match resolved execution state");

  PreparedRun other_limits = run;
  // A frame limit of 11 against the identity's 10 is caught by that same comparison.
  other_limits.execution_controls.frame_limit = 11;
  EXPECT_EQ(check_prepared_run(other_limits).error().message,
            "prepared run identity does not match resolved execution state");

  PreparedRun other_machine = run;
  // The run's machine ID is checked against the identity's machine_id, which here is testmachine.
  other_machine.machine_id = "chip8";
  EXPECT_EQ(check_prepared_run(other_machine).error().message,
            "prepared run machine ID does not match machine identity");
}

}  // namespace
}  // namespace lumivar
