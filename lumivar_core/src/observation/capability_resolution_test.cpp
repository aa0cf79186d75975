/*
 * Tests resolve_capability. A table runs each dependency kind alone against a tailored request and
 * checks both availability and the exact message. Further tests use a small catalog with a
 * two-capability cycle, a self-dependency and a two-step chain to check first-failure order,
 * message nesting, cycle reporting and memoization. Requests start default-constructed, and each
 * case's mutator turns on only what it needs. The expected messages show that the default request
 * selects no channel and captures no frames or snapshots.
 */
#include "lumivar_core/observation/capability_resolution.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace lumivar {
namespace {

// The declared inputs for selector matching. Two share the family "family.keys" and "dial" has
// none, so InputId and SchemaFamily selectors can each hit or miss. The context stores a span, and
// this vector outlives every context that views it.
const std::vector<SelectableInput> kInputs = {
    {"key.a", "family.keys"},
    {"key.b", "family.keys"},
    {"dial", std::nullopt},
};

// Resolves a single capability "t.cap" with the given dependencies.
CapabilityResolution resolve_one(std::vector<CapabilityDependency> dependencies, const ObservationRequest& request) {
  NormalizerCatalog catalog;
  catalog.normalizer_id = "n";
  catalog.normalizer_version = "1";
  // The catalog holds only t.cap, so any CapabilityIdDependency in a case names an undeclared ID.
  catalog.capabilities = {{{"t.cap", {1, 0, 0}}, "json.object", std::move(dependencies)}};
  CapabilityMemo memo;
  CapabilityPath path;
  const CapabilityResolutionContext context{catalog, request, kInputs};
  CapabilityResolution result = resolve_capability(context, "t.cap", memo, path);
  // After every resolution the path must be empty again and the result memoized under t.cap; this
  // is checked for every case.
  EXPECT_TRUE(path.empty());
  EXPECT_EQ(memo.count("t.cap"), 1u);
  return result;
}

struct ResolutionCase {
  const char* name;
  CapabilityDependency dependency;
  // Mutates a default request. The paired message is the expected reason, or nullopt when the
  // capability should be available.
  std::function<void(ObservationRequest&)> request;
  std::optional<std::string> message;  // nullopt: available
};

// Keeps the default request, under which every channel is off.
void nothing(ObservationRequest&) {}

// Sets the normalized channel's selection, access detail and diffs flag in one step.
void normalized(ObservationRequest& r, EventSelection events, AccessDetail detail, bool diffs) {
  r.normalized_events = {std::move(events), detail, diffs};
}

TEST(CapabilityResolution, EachDependencyKindIsSatisfiedOrExplained) {
  using K = EventKindTag;
  // The expected results show that this level selects register_write and run_started but not
  // register_read.
  const auto effects = EventSelection(EventSelectionLevel::Effects);
  const ResolutionCase cases[] = {
      {"events none", NormalizedEventsDependency{}, nothing, "normalized event channel is not selected"},
      {"events lifecycle", NormalizedEventsDependency{},
       [](ObservationRequest& r) { r.normalized_events.events = EventSelectionLevel::Lifecycle; }, std::nullopt},
      {"empty kind set is still a selection", NormalizedEventsDependency{},
       [](ObservationRequest& r) { r.normalized_events.events = EventSelection::of_kinds(EventKindSet{}); },
       std::nullopt},

      {"kinds under effects", NormalizedEventKindsDependency{{"register_write", "run_started"}},
       [&](ObservationRequest& r) { r.normalized_events.events = effects; }, std::nullopt},
      {"read kind under effects", NormalizedEventKindsDependency{{"call", "register_read"}},
       [&](ObservationRequest& r) { r.normalized_events.events = effects; },
       "normalized event kind \"register_read\" is not selected"},
      {"unknown kind", NormalizedEventKindsDependency{{"call", "Call"}},
       [](ObservationRequest& r) { r.normalized_events.events = EventSelectionLevel::All; },
       "unknown normalized event kind \"Call\""},
      {"extension kind by text", NormalizedEventKindsDependency{{"extension:chip8.scroll"}},
       [](ObservationRequest& r) {
         // An extension kind is required by its "extension:" text and matched against the kind
         // built with EventKind::extension_kind.
         r.normalized_events.events = EventSelection::of_kinds({EventKind::extension_kind("chip8.scroll")});
       },
       std::nullopt},
      {"extension kind not in set", NormalizedEventKindsDependency{{"extension:chip8.\"q\""}},
       [](ObservationRequest& r) { r.normalized_events.events = EventSelection::of_kinds({K::Call}); },
       "normalized event kind \"extension:chip8.\\\"q\\\"\" is not selected"},
      {"kinds first unsatisfied wins", NormalizedEventKindsDependency{{"memory_read", "Bogus"}},
       [](ObservationRequest& r) { r.normalized_events.events = EventSelectionLevel::Instructions; },
       "normalized event kind \"memory_read\" is not selected"},

      {"state without events", NormalizedStateDependency{false, false, false, AccessDetail::AfterOnly}, nothing,
       "normalized event channel is not selected"},
      {"state read without detail", NormalizedStateDependency{true, false, false, AccessDetail::AfterOnly},
       [](ObservationRequest& r) { normalized(r, EventSelectionLevel::All, AccessDetail::None, false); },
       "normalized state reads/writes require access detail"},
      {"state write without detail", NormalizedStateDependency{false, true, true, AccessDetail::AfterOnly},
       [](ObservationRequest& r) { normalized(r, EventSelectionLevel::All, AccessDetail::None, false); },
       "normalized state reads/writes require access detail"},
      {"state diffs", NormalizedStateDependency{true, true, true, AccessDetail::AfterOnly},
       [](ObservationRequest& r) { normalized(r, EventSelectionLevel::All, AccessDetail::AfterOnly, false); },
       "normalized state diffs are not selected"},
      {"state level none", NormalizedStateDependency{false, false, false, AccessDetail::AfterOnly},
       [](ObservationRequest& r) { normalized(r, EventSelectionLevel::All, AccessDetail::None, false); },
       "normalized access detail None does not satisfy AfterOnly"},
      {"state level after only", NormalizedStateDependency{true, false, false, AccessDetail::BeforeAndAfter},
       [](ObservationRequest& r) { normalized(r, EventSelectionLevel::All, AccessDetail::AfterOnly, true); },
       "normalized access detail AfterOnly does not satisfy BeforeAndAfter"},
      {"state satisfied", NormalizedStateDependency{true, true, true, AccessDetail::AfterOnly},
       [](ObservationRequest& r) { normalized(r, EventSelectionLevel::Lifecycle, AccessDetail::BeforeAndAfter, true); },
       std::nullopt},

      {"native schema always", NativeEvidenceDependency{"chip8.coverage"}, nothing, std::nullopt},
      {"native kinds without channel", NativeEventKindsDependency{{"chip8.coverage"}}, nothing,
       "native evidence channel is not selected"},
      {"native kind missing", NativeEventKindsDependency{{"chip8.coverage", "chip8.framebuffer"}},
       [](ObservationRequest& r) {
         // Coverage is listed but framebuffer is not, so the first kind passes and the second is
         // reported.
         r.native_evidence = {true, false, {"chip8.coverage"}};
       },
       "native event kind \"chip8.framebuffer\" is not selected"},
      {"native all", NativeEventKindsDependency{{"chip8.coverage", "chip8.framebuffer"}},
       [](ObservationRequest& r) {
         // `all` is set with an empty list; the list is not consulted.
         r.native_evidence = {true, true, {}};
       },
       std::nullopt},

      {"frames none for hashes", FramesDependency{FrameCapture::Hashes}, nothing,
       "frame capture None does not satisfy Hashes"},
      {"frames full for hashes", FramesDependency{FrameCapture::Hashes},
       [](ObservationRequest& r) { r.frames.capture = FrameCapture::Full; }, std::nullopt},
      {"frames hashes for full", FramesDependency{FrameCapture::Full},
       [](ObservationRequest& r) { r.frames.capture = FrameCapture::Hashes; },
       "frame capture Hashes does not satisfy Full"},

      {"snapshots every for final", SnapshotsDependency{SnapshotCaptureKind::Final},
       [](ObservationRequest& r) {
         // The message shows the step count 250 even though only the kind is compared.
         r.snapshots.capture = {SnapshotCaptureKind::EverySteps, 250};
       },
       "snapshot capture EverySteps(250) does not satisfy Final"},
      {"snapshots final for every", SnapshotsDependency{SnapshotCaptureKind::EverySteps},
       [](ObservationRequest& r) {
         // Final does not satisfy EverySteps either; neither kind ranks above the other.
         r.snapshots.capture = {SnapshotCaptureKind::Final, 0};
       },
       "snapshot capture Final does not satisfy EverySteps"},
      {"snapshots none", SnapshotsDependency{SnapshotCaptureKind::Final}, nothing,
       "snapshot capture None does not satisfy Final"},
      {"snapshots every", SnapshotsDependency{SnapshotCaptureKind::EverySteps},
       [](ObservationRequest& r) {
         // A step count of 0 still satisfies EverySteps, since counts are not compared.
         r.snapshots.capture = {SnapshotCaptureKind::EverySteps, 0};
       },
       std::nullopt},

      {"final state", FinalStateDependency{},
       [](ObservationRequest& r) {
         // Even EverySteps(1) does not count as an explicit final snapshot.
         r.snapshots.capture = {SnapshotCaptureKind::EverySteps, 1};
       },
       "final-state access requires an explicit final snapshot"},
      {"final state satisfied", FinalStateDependency{},
       [](ObservationRequest& r) {
         r.snapshots.capture = {SnapshotCaptureKind::Final, 0};
       },
       std::nullopt},

      {"input values off", InputValueEvidenceDependency{{{InputValueSelectorKind::SchemaFamily, "family.keys"}}},
       nothing, "input-value evidence channel is not selected"},
      {"input values matched",
       InputValueEvidenceDependency{
           {{InputValueSelectorKind::InputId, "dial"}, {InputValueSelectorKind::SchemaFamily, "family.keys"}}},
       [](ObservationRequest& r) { r.input_value_evidence.enabled = true; }, std::nullopt},
      {"input values unmatched",
       InputValueEvidenceDependency{
           {{InputValueSelectorKind::InputId, "key.a"}, {InputValueSelectorKind::SchemaFamily, "family.dials"}}},
       [](ObservationRequest& r) { r.input_value_evidence.enabled = true; },
       "input-value selector {\"kind\":\"schema_family\",\"value\":\"family.dials\"} matches no declared input"},

      {"undeclared dependency", CapabilityIdDependency{"t.other"}, nothing,
       "dependent capability t.other is unavailable: capability is not declared by the normalizer catalog"},
  };
  // Each case gets a fresh default request, and through resolve_one its own catalog, memo and
  // path, so no case sees another's memoized result.
  for (const ResolutionCase& c : cases) {
    ObservationRequest request;
    c.request(request);
    const CapabilityResolution result = resolve_one({c.dependency}, request);
    EXPECT_EQ(result.available, !c.message.has_value()) << c.name;
    EXPECT_EQ(result.message, c.message) << c.name;
  }
}

// Native evidence always passes and frames fail. The normalized-events dependency, which would
// also fail under the default request, is never reached or reported.
TEST(CapabilityResolution, FirstUnsatisfiedDependencyDecides) {
  ObservationRequest request;
  const CapabilityResolution result = resolve_one(
      {NativeEvidenceDependency{"s"}, FramesDependency{FrameCapture::Full}, NormalizedEventsDependency{}}, request);
  EXPECT_EQ(result.message, "frame capture None does not satisfy Full");
}

NormalizerCatalog chain_catalog() {
  NormalizerCatalog catalog;
  catalog.normalizer_id = "n";
  catalog.normalizer_version = "1";
  catalog.capabilities = {
      {{"c.a", {1, 0, 0}}, "json.object", {CapabilityIdDependency{"c.b"}}},
      {{"c.b", {1, 0, 0}}, "json.object", {CapabilityIdDependency{"c.a"}}},
      {{"c.top", {1, 0, 0}}, "json.object", {CapabilityIdDependency{"c.mid"}}},
      {{"c.mid", {1, 0, 0}}, "json.object", {NativeEvidenceDependency{"s"}, FramesDependency{FrameCapture::Hashes}}},
      {{"c.self", {1, 0, 0}}, "json.object", {CapabilityIdDependency{"c.self"}}},
  };
  return catalog;
}

TEST(CapabilityResolution, CyclesAreReportedThroughEveryDependant) {
  const NormalizerCatalog catalog = chain_catalog();
  const ObservationRequest request;
  const CapabilityResolutionContext context{catalog, request, kInputs};
  CapabilityMemo memo;
  CapabilityPath path;
  // Trace: c.a goes on the path, then c.b. c.b's dependency on c.a finds c.a on the path and gets
  // the cycle message. c.b is memoized with one prefix, and c.a with two.
  const CapabilityResolution a = resolve_capability(context, "c.a", memo, path);
  EXPECT_FALSE(a.available);
  EXPECT_EQ(a.message,
            "dependent capability c.b is unavailable: dependent capability c.a is unavailable: "
            "capability dependency cycle reaches c.a");
  EXPECT_EQ(memo.at("c.b").message, "dependent capability c.a is unavailable: capability dependency cycle reaches c.a");
  EXPECT_TRUE(path.empty());
  // The inner cycle lookup is not memoized: c.a holds its own, final result.
  EXPECT_EQ(memo.at("c.a"), a);

  // The memo is shared with the call above but holds no c.self yet. Its one dependency is itself,
  // already on the path, so the cycle shows with a single prefix.
  const CapabilityResolution self = resolve_capability(context, "c.self", memo, path);
  EXPECT_EQ(self.message, "dependent capability c.self is unavailable: capability dependency cycle reaches c.self");
}

TEST(CapabilityResolution, DependentMessagesNestAndResultsAreMemoized) {
  const NormalizerCatalog catalog = chain_catalog();
  // Not const, and the context holds a reference to it, so the change below is seen by later
  // resolutions.
  ObservationRequest request;
  const CapabilityResolutionContext context{catalog, request, kInputs};
  CapabilityMemo memo;
  CapabilityPath path;
  EXPECT_EQ(resolve_capability(context, "c.top", memo, path).message,
            "dependent capability c.mid is unavailable: frame capture None does not satisfy Hashes");

  // A memoized result is returned as is, even when the request would now differ.
  request.frames.capture = FrameCapture::Hashes;
  // The memo still answers c.mid as unavailable from the first run.
  EXPECT_FALSE(resolve_capability(context, "c.mid", memo, path).available);
  CapabilityMemo fresh;
  // With a fresh memo, c.top resolves c.mid again under the new request and succeeds. The earlier
  // calls left the path empty, so it can be reused.
  EXPECT_TRUE(resolve_capability(context, "c.top", fresh, path).available);
  EXPECT_TRUE(fresh.at("c.mid").available);

  // A top-level undeclared ID gets the catalog message with no prefix.
  EXPECT_EQ(resolve_capability(context, "c.missing", fresh, path),
            (CapabilityResolution{false, "capability is not declared by the normalizer catalog"}));
}

}  // namespace
}  // namespace lumivar
