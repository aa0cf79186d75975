/*
 * Tests the request model itself: the canonical JSON of the default request and of a fully set
 * one, document-order output from write_json, native kind selection, and the rule order and
 * messages of check_observation_request. Each check case changes a default-constructed request, so
 * only the changed members differ from a request that passes. Several cases set two faults at once
 * to pin down which rule is reported first.
 */
#include "lumivar_core/observation/observation_request.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "lumivar_core/encoding/canonical_json.hpp"

namespace lumivar {
namespace {

// Records a failure when encoding fails and returns an empty string, so the following comparison
// fails instead of reading an empty result.
std::string canonical(const JsonValue& value) {
  auto text = canonical_json_bytes(value);
  EXPECT_TRUE(text.has_value());
  return text.value_or("");
}

// Canonical form sorts keys at every level. An unset event selection and unset snapshots are the
// string "none", and each absent budget is written as null rather than left out.
constexpr std::string_view kDefaultRequestJson =
    R"({"budgets":{"max_capability_bytes":null,"max_frame_bytes":null,"max_input_value_bytes":null,)"
    R"("max_input_value_events":null,"max_native_bytes":null,"max_native_events":null,)"
    R"("max_normalized_bytes":null,"max_normalized_events":null,"max_snapshot_bytes":null,)"
    R"("max_total_logical_bytes":null},"capabilities":[],"frames":{"capture":"none"},"guarantee":"summary",)"
    R"("input_value_evidence":{"enabled":false},"native_evidence":{"all":false,"enabled":false,"kinds":[]},)"
    R"("normalized_events":{"access_detail":"none","events":"none","state_diffs":false},"overflow":"fail",)"
    R"("schema_version":{"major":2,"minor":1,"patch":0},"snapshots":{"capture":"none"}})";

// The default request must serialise to the expected text and also pass every consistency rule.
TEST(ObservationRequest, DefaultRequestAsksForNothingAndPasses) {
  const ObservationRequest request = default_observation_request();
  EXPECT_EQ(canonical(to_json(request)), kDefaultRequestJson);
  EXPECT_TRUE(check_observation_request(request).has_value());
}

// Kinds inserted as trap then call are written call, trap, so the output follows the set's order.
// The largest u64 budget must come out as an exact integer, and the fully set combination must
// also pass the check.
TEST(ObservationRequest, EveryMemberReachesTheJsonForm) {
  ObservationRequest request;
  request.guarantee = ObservationGuarantee::OracleReady;
  request.normalized_events = {EventSelection::of_kinds({EventKindTag::Trap, EventKindTag::Call}),
                               AccessDetail::BeforeAndAfter, true};
  request.capabilities = {{"chip8.framebuffer", true, JsonObject{{"scale", 2}}}};
  request.native_evidence = {true, false, {"chip8.framebuffer"}};
  request.frames.capture = FrameCapture::Hashes;
  request.snapshots.capture = {SnapshotCaptureKind::EverySteps, 100};
  request.input_value_evidence.enabled = true;
  request.budgets.max_normalized_events = 5;
  request.budgets.max_total_logical_bytes = 18446744073709551615u;
  request.overflow = OverflowPolicy::AllowIncomplete;
  EXPECT_EQ(canonical(to_json(request)),
            R"({"budgets":{"max_capability_bytes":null,"max_frame_bytes":null,"max_input_value_bytes":null,)"
            R"("max_input_value_events":null,"max_native_bytes":null,"max_native_events":null,)"
            R"("max_normalized_bytes":null,"max_normalized_events":5,"max_snapshot_bytes":null,)"
            R"("max_total_logical_bytes":18446744073709551615},)"
            R"("capabilities":[{"id":"chip8.framebuffer","parameters":{"scale":2},"required":true}],)"
            R"("frames":{"capture":"hashes"},"guarantee":"oracle_ready","input_value_evidence":{"enabled":true},)"
            R"("native_evidence":{"all":false,"enabled":true,"kinds":["chip8.framebuffer"]},)"
            R"("normalized_events":{"access_detail":"before_and_after","events":{"kinds":["call","trap"]},)"
            R"("state_diffs":true},"overflow":"allow_incomplete","schema_version":{"major":2,"minor":1,"patch":0},)"
            R"("snapshots":{"capture":{"every_steps":100}}})");
  EXPECT_TRUE(check_observation_request(request).has_value());
}

// DocumentOrder writes members in declaration order at every level, unlike canonical sorting.
// Final snapshots are the bare string "final", and their every_steps of 0 is not written.
TEST(ObservationRequest, WriteJsonKeepsDocumentMemberOrder) {
  ObservationRequest request;
  request.snapshots.capture = {SnapshotCaptureKind::Final, 0};
  request.budgets.max_frame_bytes = 7;
  JsonWriter writer(JsonStyle::compact);
  ASSERT_TRUE(write_json(writer, request, MemberOrder::DocumentOrder));
  EXPECT_EQ(writer.view(),
            R"({"schema_version":{"major":2,"minor":1,"patch":0},"guarantee":"summary",)"
            R"("normalized_events":{"events":"none","access_detail":"none","state_diffs":false},)"
            R"("capabilities":[],"native_evidence":{"enabled":false,"all":false,"kinds":[]},)"
            R"("frames":{"capture":"none"},"snapshots":{"capture":"final"},"input_value_evidence":{"enabled":false},)"
            R"("budgets":{"max_normalized_events":null,"max_normalized_bytes":null,"max_capability_bytes":null,)"
            R"("max_native_events":null,"max_native_bytes":null,"max_frame_bytes":7,"max_snapshot_bytes":null,)"
            R"("max_input_value_events":null,"max_input_value_bytes":null,"max_total_logical_bytes":null},)"
            R"("overflow":"fail"})");
}

// A disabled channel selects nothing even with all set. When enabled, all selects any kind and a
// listed kind matches exactly. An unlisted kind, or an empty list with all false, selects nothing.
TEST(ObservationRequest, NativeKindSelection) {
  EXPECT_FALSE(selects_native_kind({false, true, {}}, "chip8.coverage"));
  EXPECT_TRUE(selects_native_kind({true, true, {}}, "chip8.coverage"));
  EXPECT_TRUE(selects_native_kind({true, false, {"chip8.framebuffer", "chip8.coverage"}}, "chip8.coverage"));
  EXPECT_FALSE(selects_native_kind({true, false, {"chip8.framebuffer"}}, "chip8.coverage"));
  EXPECT_FALSE(selects_native_kind({true, false, {}}, "chip8.coverage"));
}

// One refusal case: a label for failure output, a change applied to a default request, and the
// exact expected error message.
struct CheckCase {
  const char* name;
  std::function<void(ObservationRequest&)> change;
  const char* message;
};

// The cases with two faults show the schema rule before state diffs, and the channel rule before
// the all-with-named-kinds rule. Both 2.0.9 and 3.0.0 are refused against 2.1.0.
TEST(ObservationRequest, CheckRefusesInconsistentRequests) {
  const CheckCase cases[] = {
      {"schema",
       [](ObservationRequest& r) {
         r.schema_version = {2, 0, 9};
       },
       "unsupported emission request schema 2.0.9; expected 2.1.0"},
      {"schema first",
       [](ObservationRequest& r) {
         r.schema_version = {3, 0, 0};
         r.normalized_events.state_diffs = true;
       },
       "unsupported emission request schema 3.0.0; expected 2.1.0"},
      {"diffs without detail", [](ObservationRequest& r) { r.normalized_events.state_diffs = true; },
       "state diffs require normalized access detail"},
      {"all without channel", [](ObservationRequest& r) { r.native_evidence.all = true; },
       "native evidence selection requires the native channel"},
      {"kinds without channel", [](ObservationRequest& r) { r.native_evidence.kinds = {"chip8.coverage"}; },
       "native evidence selection requires the native channel"},
      {"channel rule before all-and-kinds",
       [](ObservationRequest& r) {
         r.native_evidence.all = true;
         r.native_evidence.kinds = {"a"};
       },
       "native evidence selection requires the native channel"},
      {"all and kinds",
       [](ObservationRequest& r) {
         r.native_evidence = {true, true, {"a"}};
       },
       "native evidence cannot select all kinds and named kinds"},
      {"complete needs all kinds",
       [](ObservationRequest& r) {
         r.guarantee = ObservationGuarantee::CompleteNormalized;
         r.normalized_events = {EventSelectionLevel::Instructions, AccessDetail::AfterOnly, true};
       },
       "complete_normalized requires all normalized event kinds"},
      {"complete needs the level, not an exhaustive kind set",
       [](ObservationRequest& r) {
         r.guarantee = ObservationGuarantee::CompleteNormalized;
         EventKindSet kinds;
         // Inserts every tag index except the last, giving a large named set. CompleteNormalized
         // still refuses it, because it needs the All level rather than a set of kinds.
         for (std::size_t i = 0; i + 1 < kEventKindTagCount; ++i) kinds.insert(static_cast<EventKindTag>(i));
         r.normalized_events = {EventSelection::of_kinds(kinds), AccessDetail::AfterOnly, true};
       },
       "complete_normalized requires all normalized event kinds"},
      {"complete needs detail",
       [](ObservationRequest& r) {
         r.guarantee = ObservationGuarantee::CompleteNormalized;
         r.normalized_events = {EventSelectionLevel::All, AccessDetail::None, false};
       },
       "complete_normalized requires access detail and state diffs"},
      {"complete needs diffs",
       [](ObservationRequest& r) {
         r.guarantee = ObservationGuarantee::CompleteNormalized;
         r.normalized_events = {EventSelectionLevel::All, AccessDetail::BeforeAndAfter, false};
       },
       "complete_normalized requires access detail and state diffs"},
      {"oracle needs native",
       [](ObservationRequest& r) {
         // Snapshot capture is set, so only the missing native channel fails; the next case does
         // the reverse.
         r.guarantee = ObservationGuarantee::OracleReady;
         r.snapshots.capture = {SnapshotCaptureKind::Final, 0};
       },
       "oracle_ready requires native evidence selection"},
      {"oracle needs snapshots",
       [](ObservationRequest& r) {
         r.guarantee = ObservationGuarantee::OracleReady;
         r.native_evidence.enabled = true;
       },
       "oracle_ready requires snapshot capture"},
  };
  for (const CheckCase& c : cases) {
    ObservationRequest request;
    c.change(request);
    auto checked = check_observation_request(request);
    ASSERT_FALSE(checked.has_value()) << c.name;
    EXPECT_EQ(checked.error().message, c.message) << c.name;
  }
}

TEST(ObservationRequest, GuaranteesPassWhenTheirEvidenceIsSelected) {
  ObservationRequest complete;
  complete.guarantee = ObservationGuarantee::CompleteNormalized;
  // AfterOnly is enough detail for CompleteNormalized. An every_steps interval of 0 also satisfies
  // the snapshot rule for OracleReady.
  complete.normalized_events = {EventSelectionLevel::All, AccessDetail::AfterOnly, true};
  EXPECT_TRUE(check_observation_request(complete).has_value());

  ObservationRequest oracle;
  oracle.guarantee = ObservationGuarantee::OracleReady;
  oracle.native_evidence.enabled = true;
  oracle.snapshots.capture = {SnapshotCaptureKind::EverySteps, 0};
  EXPECT_TRUE(check_observation_request(oracle).has_value());

  // Summary adds no rule of its own.
  ObservationRequest summary;
  summary.normalized_events = {EventSelectionLevel::All, AccessDetail::None, false};
  EXPECT_TRUE(check_observation_request(summary).has_value());
}

}  // namespace
}  // namespace lumivar
