/*
 * Tests schedule checking and resolution against a small catalog: sorting by ordinal with whole
 * entries kept together, the empty schedule, which failure is reported first when several checks
 * could fail, the resolved-schedule check and the catalog check. Each failure case breaks one
 * thing in an otherwise valid schedule or catalog.
 */
#include "lumivar_core/schedule/input_schedule.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

namespace lumivar {
namespace {

using SV = StructuredValue;

// kKeySchema is both the declared payload schema and the default payload schema of entry(), so
// default entries pass the payload-schema match.
const SchemaRef kKeySchema{"test.key", {1, 0, 0}};
const SchemaRef kApplicationSchema{"test.key.application", {1, 0, 0}};

InputDeclaration declaration(std::string id, CoordinateBoundary boundary, DeliveryModes modes) {
  // The policy schema comes from required_policy_schema(boundary), so it fits the boundary that
  // the catalog check compares it with.
  return InputDeclaration{std::move(id),      kKeySchema,   {required_policy_schema(boundary), boundary},
                          kApplicationSchema, std::nullopt, modes};
}

InputCatalog test_catalog() {
  // key.a allows scheduled and live delivery at FrameStart, live.only is live only, and step.input
  // is scheduled only, at Step. The failure cases below each pick one of these.
  return InputCatalog{input_catalog_schema(),
                      {
                          declaration("key.a", CoordinateBoundary::FrameStart, {.scheduled = true, .live = true}),
                          declaration("live.only", CoordinateBoundary::FrameStart, {.scheduled = false, .live = true}),
                          declaration("step.input", CoordinateBoundary::Step, {.scheduled = true, .live = false}),
                      }};
}

ScheduledInput entry(std::uint64_t ordinal, std::string input_id = "key.a",
                     InputCoordinate coordinate = InputCoordinate::frame(0),
                     TypedInputPayload payload = {kKeySchema, SV::boolean(true)}) {
  // The defaults make an entry that resolves against key.a: a frame coordinate and a Bool payload
  // of kKeySchema.
  return ScheduledInput{ordinal, std::move(coordinate), std::move(input_id), std::move(payload)};
}

InputSchedule schedule_of(std::vector<ScheduledInput> entries) {
  return InputSchedule{input_schedule_schema(), std::move(entries)};
}

std::vector<std::uint64_t> ordinals(const std::vector<ScheduledInput>& entries) {
  std::vector<std::uint64_t> out;
  for (const ScheduledInput& e : entries) out.push_back(e.ordinal);
  return out;
}

TEST(InputSchedule, ResolutionSortsByOrdinal) {
  // Ordinals 5, 2, 9 are out of order, so resolution takes the pair-sorting path.
  auto resolved = resolve_input_schedule(schedule_of({entry(5), entry(2), entry(9)}), test_catalog());
  ASSERT_TRUE(resolved) << resolved.error().message;
  EXPECT_EQ(ordinals(resolved->entries), (std::vector<std::uint64_t>{2, 5, 9}));
  EXPECT_EQ(resolved->schema, input_schedule_schema());
  EXPECT_TRUE(check_resolved_input_schedule(*resolved));
}

// Resolution copies entries in ordinal order (straight through when they are
// in order already); the result must be the schedule's entries sorted whole.
TEST(InputSchedule, ResolutionKeepsWholeEntriesInOrdinalOrder) {
  // The first schedule is already ascending and is copied through; the second is not and is
  // rebuilt from sorted pairs. The entries differ in coordinate and payload, so any mix-up between
  // entries and ordinals would show.
  const std::vector<std::vector<ScheduledInput>> schedules = {
      {entry(1, "key.a", InputCoordinate::frame(3)), entry(4, "step.input", InputCoordinate::step(7)),
       entry(30, "key.a", InputCoordinate::frame(2), {kKeySchema, SV::boolean(false)})},
      {entry(30, "key.a", InputCoordinate::frame(2), {kKeySchema, SV::boolean(false)}),
       entry(1, "key.a", InputCoordinate::frame(3)), entry(4, "step.input", InputCoordinate::step(7)),
       entry(2, "key.a", InputCoordinate::frame(9), {kKeySchema, SV::null()})},
  };
  for (const std::vector<ScheduledInput>& entries : schedules) {
    std::vector<ScheduledInput> sorted = entries;
    // The ordinals are distinct, so this sort has exactly one result to compare against.
    std::ranges::sort(sorted, {}, &ScheduledInput::ordinal);
    auto resolved = resolve_input_schedule(schedule_of(entries), test_catalog());
    ASSERT_TRUE(resolved) << resolved.error().message;
    EXPECT_EQ(resolved->entries, sorted);
  }
}

TEST(InputSchedule, EmptyScheduleResolvesToEmpty) {
  // An empty entry list counts as sorted and is copied through.
  auto resolved = resolve_input_schedule(empty_input_schedule(), test_catalog());
  ASSERT_TRUE(resolved);
  EXPECT_TRUE(resolved->entries.empty());
  EXPECT_EQ(resolved->schema, input_schedule_schema());
}

struct ScheduleFailure {
  const char* name;
  InputSchedule schedule;
  std::string message;
};

TEST(InputSchedule, ResolutionFailuresInCheckOrder) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Cases follow the check sequence, and each is valid up to its one fault, so the message names
  // the first check that fails. In the third case the second entry repeats ordinal 1 and also has
  // an empty payload schema, and the repeat is what gets reported. A schema ID of a single space
  // counts as empty.
  const std::vector<ScheduleFailure> cases = {
      {"schedule schema", InputSchedule{{"lumivar.input_schedule", {1, 1, 0}}, {}},
       "unsupported input schedule schema lumivar.input_schedule 1.1.0; expected lumivar.input_schedule 1.0.0"},
      {"repeated ordinal", schedule_of({entry(5), entry(2), entry(5)}), "input schedule repeats ordinal 5"},
      {"repeat found before a later bad payload",
       schedule_of({entry(1), entry(1, "key.a", InputCoordinate::frame(0), {{"", {1, 0, 0}}, SV::null()})}),
       "input schedule repeats ordinal 1"},
      {"blank payload schema",
       schedule_of({entry(1, "key.a", InputCoordinate::frame(0), {{" ", {1, 0, 0}}, SV::null()})}),
       "input payload has an empty schema ID"},
      {"non-finite payload",
       schedule_of({entry(1, "key.a", InputCoordinate::frame(0), {kKeySchema, SV::floating(nan)})}),
       "canonical structured values reject non-finite floats"},
      {"blank bundle coordinate schema",
       schedule_of({entry(1, "key.a", InputCoordinate::bundle_defined({"", {1, 0, 0}}, SV::null()))}),
       "bundle-defined input coordinate has an empty schema ID"},
      {"undeclared input", schedule_of({entry(1, "key.b")}), "input schedule references undeclared input key.b"},
      {"live-only input", schedule_of({entry(1, "live.only")}),
       "input live.only does not advertise scheduled delivery"},
      {"coordinate kind", schedule_of({entry(1, "key.a", InputCoordinate::step(4))}),
       "input coordinate does not match FrameStart policy lumivar.coordinate.frame"},
      {"payload schema",
       schedule_of({entry(1, "key.a", InputCoordinate::frame(0), {{"test.key", {2, 0, 0}}, SV::null()})}),
       "input key.a payload schema test.key 2.0.0 does not match declared schema test.key 1.0.0"},
  };
  for (const ScheduleFailure& c : cases) {
    auto resolved = resolve_input_schedule(c.schedule, test_catalog());
    ASSERT_FALSE(resolved) << c.name;
    EXPECT_EQ(resolved.error().message, c.message) << c.name;
  }
}

TEST(InputSchedule, CatalogIsCheckedAfterTheSchedule) {
  // Only the catalog's schema ID is broken. With a repeated ordinal the schedule error is still
  // reported, which shows the schedule is checked first; with a valid schedule the catalog error
  // appears.
  InputCatalog broken = test_catalog();
  broken.schema.id = "";
  EXPECT_EQ(resolve_input_schedule(schedule_of({entry(1), entry(1)}), broken).error().message,
            "input schedule repeats ordinal 1");
  EXPECT_EQ(resolve_input_schedule(schedule_of({entry(1)}), broken).error().message,
            "input catalog has an empty schema ID");
}

TEST(ResolvedInputSchedule, CheckFailures) {
  // Equal and descending neighbours give the same message, because the check compares adjacent
  // ordinals with >=.
  ResolvedInputSchedule repeated{input_schedule_schema(), {entry(2), entry(2)}};
  EXPECT_EQ(check_resolved_input_schedule(repeated).error().message,
            "resolved input schedule must be sorted by unique ordinal");
  ResolvedInputSchedule descending{input_schedule_schema(), {entry(3), entry(2)}};
  EXPECT_EQ(check_resolved_input_schedule(descending).error().message,
            "resolved input schedule must be sorted by unique ordinal");
  ResolvedInputSchedule wrong_schema{{"lumivar.input_schedule", {0, 9, 0}}, {}};
  EXPECT_EQ(check_resolved_input_schedule(wrong_schema).error().message,
            "unsupported resolved input schedule schema lumivar.input_schedule 0.9.0; expected "
            "lumivar.input_schedule 1.0.0");
  // The ordering passes here, so the payload check is the one that fails.
  ResolvedInputSchedule blank_payload{input_schedule_schema(),
                                      {entry(1, "key.a", InputCoordinate::frame(0), {{"", {1, 0, 0}}, SV::null()})}};
  EXPECT_EQ(check_resolved_input_schedule(blank_payload).error().message, "input payload has an empty schema ID");
}

struct CatalogFailure {
  const char* name;
  InputCatalog catalog;
  std::string message;
};

TEST(InputCatalog, CheckFailuresInCheckOrder) {
  // Copies the valid catalog and applies one change, so each case has a single fault.
  auto with = [](auto change) {
    InputCatalog catalog = test_catalog();
    change(catalog);
    return catalog;
  };
  const std::vector<CatalogFailure> cases = {
      {"catalog schema", with([](InputCatalog& c) { c.schema.id = " "; }), "input catalog has an empty schema ID"},
      {"payload schema", with([](InputCatalog& c) { c.inputs[1].payload_schema.id = ""; }),
       "input payload has an empty schema ID"},
      {"policy", with([](InputCatalog& c) {
         // Only the version of key.a's policy schema changes, and that is enough for the policy to
         // no longer match its FrameStart boundary.
         c.inputs[0].coordinate_policy.schema.version = {2, 0, 0};
       }),
       "coordinate policy schema SchemaRef { id: \"lumivar.coordinate.frame\", version: SchemaVersion { major: 2, "
       "minor: 0, patch: 0 } } does not match FrameStart boundary; expected SchemaRef { id: "
       "\"lumivar.coordinate.frame\", version: SchemaVersion { major: 1, minor: 0, patch: 0 } }"},
      {"application schema", with([](InputCatalog& c) { c.inputs[0].application_schema.id = ""; }),
       "input application has an empty schema ID"},
      {"no delivery mode", with([](InputCatalog& c) { c.inputs[2].delivery_modes = {}; }),
       "input step.input declares no delivery mode"},
      {"repeated id", with([](InputCatalog& c) { c.inputs.push_back(c.inputs[0]); }),
       "input catalog declares key.a more than once"},
  };
  for (const CatalogFailure& c : cases) {
    auto checked = check_input_catalog(c.catalog);
    ASSERT_FALSE(checked) << c.name;
    EXPECT_EQ(checked.error().message, c.message) << c.name;
  }
  // The unchanged catalog passes, so each failure above comes from its one change.
  EXPECT_TRUE(check_input_catalog(test_catalog()));
}

}  // namespace
}  // namespace lumivar
