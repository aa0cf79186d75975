/*
 * Tests the schedule JSON reader: null as the empty schedule, coordinate members in either order,
 * escaped text, a round trip through to_json and canonical_json_bytes, and exact error messages
 * with positions. One test checks that the fast entry path and a general-only reader agree, on the
 * schedule or on the error, for every truncation and many one-byte edits of a usual entry.
 */
#include "lumivar_core/schedule/input_schedule_json.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lumivar_core/encoding/canonical_json.hpp"
#include "lumivar_core/json/record_readers.hpp"

namespace lumivar {
namespace {

using SV = StructuredValue;

constexpr const char* kSchema = R"({"id": "lumivar.input_schedule", "version": {"major": 1, "minor": 0, "patch": 0}})";
// A Bool payload value, one of the two value shapes the fast entry path accepts.
constexpr const char* kKeyPayload =
    R"({"schema": {"id": "chip8.input.key", "version": {"major": 1, "minor": 0, "patch": 0}}, "value": {"Bool": true}})";

std::string schedule_text(const std::string& entries) {
  return std::string(R"({"schema": )") + kSchema + R"(, "entries": [)" + entries + "]}";
}

// The ordinal is fixed at 3 and the coordinate text is inserted verbatim, so the columns in
// ShapeErrors follow from these fixed pieces.
std::string entry_text(const std::string& coordinate, const std::string& input_id = "chip8.key.a") {
  return R"({"ordinal": 3, "coordinate": )" + coordinate + R"(, "input_id": ")" + input_id + R"(", "payload": )" +
         kKeyPayload + "}";
}

TEST(InputScheduleJson, NullIsTheEmptySchedule) {
  auto read = read_input_schedule_document("\tnull \r\n");
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(*read, empty_input_schedule());
}

TEST(InputScheduleJson, ReadsEntriesWithCoordinateMembersInEitherOrder) {
  // The second entry puts value before kind, which exercises the deferred read and bypasses the
  // fast path.
  const std::string text = schedule_text(entry_text(R"({"kind": "frame", "value": {"frame": 12}})") + ", " +
                                         entry_text(R"({"value": {"step": 7}, "kind": "step"})"));
  auto read = read_input_schedule_document(text);
  ASSERT_TRUE(read) << read.error().message;
  ASSERT_EQ(read->entries.size(), 2u);
  EXPECT_EQ(read->schema, input_schedule_schema());
  EXPECT_EQ(read->entries[0], (ScheduledInput{3, InputCoordinate::frame(12), "chip8.key.a",
                                              TypedInputPayload{{"chip8.input.key", {1, 0, 0}}, SV::boolean(true)}}));
  EXPECT_EQ(read->entries[1].coordinate, InputCoordinate::step(7));
}

TEST(InputScheduleJson, EscapedKeysAndStringsReadDecoded) {
  // The escapes fail the fast path's plain-string checks, so the general reader decodes them; the
  // result must equal the unescaped entry.
  const std::string text =
      schedule_text(R"({"\u006frdinal": 3, "coordinate": {"kind": "fr\u0061me", "value": {"frame": 1}}, "input_id": )"
                    R"("chip8.key.\u0061", "payload": )" +
                    std::string(kKeyPayload) + "}");
  auto read = read_input_schedule_document(text);
  ASSERT_TRUE(read) << read.error().message;
  ASSERT_EQ(read->entries.size(), 1u);
  EXPECT_EQ(read->entries[0], (ScheduledInput{3, InputCoordinate::frame(1), "chip8.key.a",
                                              TypedInputPayload{{"chip8.input.key", {1, 0, 0}}, SV::boolean(true)}}));
}

// GCC 16 reports the text alternative of the coordinate's StructuredValue as
// "may be used uninitialized" when it inlines the moves of this schedule into
// the variant; the value is initialised (the test reads it back and compares).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
TEST(InputScheduleJson, WrittenFormReadsBack) {
  // Ordinals 1, 0, 2 keep document order when read back, since reading does not sort. The
  // bundle-defined coordinate and the signed and null payloads take the general path.
  const InputSchedule schedule{
      input_schedule_schema(),
      {ScheduledInput{1, InputCoordinate::bundle_defined({"b.beat", {1, 2, 3}}, SV::text("x")), "a.b",
                      TypedInputPayload{{"p", {1, 0, 0}}, SV::signed_integer(-4)}},
       ScheduledInput{0, InputCoordinate::cycle(9), "a.c", TypedInputPayload{{"p", {1, 0, 0}}, SV::null()}},
       ScheduledInput{2, InputCoordinate::tick(5), "a.d", TypedInputPayload{{"p", {1, 0, 0}}, SV::null()}}}};
  auto text = canonical_json_bytes(to_json(schedule));
  ASSERT_TRUE(text);
  auto read = read_input_schedule_document(*text);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(*read, schedule);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// The schedule read through the general entry reader only, for comparison
// with the document reader, which reads usually written entries on a fast path.
Result<InputSchedule> read_schedule_generally(std::string_view text) {
  auto document = read_document<InputSchedule>(text, [](JsonReader& reader) -> Result<InputSchedule> {
    static constexpr FieldSpec kFields[] = {{"schema"}, {"entries"}};
    InputSchedule schedule;
    auto read = reader.read_object("struct InputSchedule", kFields, [&](std::size_t field) -> Result<void> {
      if (field == 0) {
        auto schema = read_schema_ref(reader);
        if (!schema) return std::unexpected(schema.error());
        schedule.schema = *schema;
        return {};
      }
      auto count = reader.read_array("a sequence", [&](std::size_t) -> Result<void> {
        auto entry = read_scheduled_input(reader);
        if (!entry) return std::unexpected(entry.error());
        schedule.entries.push_back(std::move(*entry));
        return {};
      });
      if (!count) return std::unexpected(count.error());
      return {};
    });
    if (!read) return std::unexpected(read.error());
    return schedule;
  });
  if (!document) return std::unexpected(document.error());
  // A null document yields the empty schedule, just as in read_input_schedule_document.
  return document->value_or(empty_input_schedule());
}

// Every cut and every one-byte change of a usually written entry must read
// exactly as the general reader reads it: same schedule, or same message at
// the same position.
TEST(InputScheduleJson, UsualEntriesReadAsTheGeneralReaderReadsThem) {
  // This entry meets every condition of the fast path: members in order, kind first, a counter
  // coordinate, plain strings and an Unsigned value.
  const std::string usual =
      R"({"ordinal": 12, "coordinate": {"kind": "tick", "value": {"tick": 400}}, "input_id": "chip8.key.f",)"
      R"( "payload": {"schema": {"id": "chip8.input.key", "version": {"major": 1, "minor": 2, "patch": 3}},)"
      R"( "value": {"Unsigned": 7}}})";
  // There are two copies, so a change in the first entry also decides how the second is parsed.
  const std::string plain = schedule_text(usual + ", " + usual);
  ASSERT_TRUE(read_input_schedule_document(plain));
  std::vector<std::string> texts;
  // The index of the first entry's opening brace.
  const std::size_t start = plain.find("[{") + 1;
  // Cuts run from just before the first entry's brace to its end. The shortest text ends in [
  // followed by ]}, which is a schedule with no entries.
  for (std::size_t cut = start; cut <= start + usual.size(); ++cut) texts.push_back(plain.substr(0, cut) + "]}");
  for (std::size_t at = start; at < start + usual.size(); ++at) {
    // Whitespace, digits, a letter, a quote, a backslash, structural characters and number
    // characters, each written at every position of the first entry.
    for (char replacement : {' ', '0', '9', 'a', '"', '\\', '{', '}', ',', ':', '-', '.', 'e'}) {
      std::string changed = plain;
      changed[at] = replacement;
      texts.push_back(changed);
    }
  }
  // The ordinal is at the u64 maximum and the frame counter goes past it. The fast path fails on
  // the counter, and both readers must give the floating point error that ShapeErrors expects.
  texts.push_back(schedule_text(R"({"ordinal": 18446744073709551615, "coordinate": {"kind": "frame", "value": )"
                                R"({"frame": 99999999999999999999}}, "input_id": "a", "payload": )" +
                                std::string(kKeyPayload) + "}"));
  texts.push_back(schedule_text(entry_text(R"({"kind": "frame", "value": {"frame": 1}})", "chip8.key.\\u0061")));
  for (const std::string& text : texts) {
    const auto fast = read_input_schedule_document(text);
    const auto general = read_schedule_generally(text);
    // Success must match first; only then are the schedules or the messages compared.
    ASSERT_EQ(fast.has_value(), general.has_value()) << text;
    if (fast) {
      EXPECT_EQ(*fast, *general) << text;
    } else {
      EXPECT_EQ(fast.error().message, general.error().message) << text;
    }
  }
}

struct ReadFailure {
  std::string text;
  std::string message;
};

// Each expected message includes a line and column within the one-line text built by
// schedule_text.
TEST(InputScheduleJson, ShapeErrors) {
  const std::vector<ReadFailure> cases = {
      {schedule_text(entry_text(R"({"kind": "beat", "value": {}})")),
       "unknown variant `beat`, expected one of `frame`, `step`, `cycle`, `tick`, `bundle_defined` at line 1 "
       "column 150"},
      {schedule_text(entry_text(R"({"kind": "frame"})")), "missing field `value` at line 1 column 152"},
      {schedule_text(entry_text(R"({"kind": "frame", "value": {"step": 1}})")),
       "unknown field `step`, expected `frame` at line 1 column 169"},
      {schedule_text(entry_text(R"({"value": {"frame": -1}, "kind": "frame"})")),
       "invalid value: integer `-1`, expected u64 at line 1 column 157"},
      {schedule_text(entry_text(R"({"kind": "frame", "value": {"frame": 1}})", "chip8.Key.a")),
       "input ID \"chip8.Key.a\" contains a character outside lowercase ASCII letters, digits, '_' and '-' at "
       "line 1 column 202"},
      {std::string(R"({"entries": []})"), "missing field `schema` at line 1 column 15"},
      {schedule_text(R"({"ordinal": 18446744073709551615, "coordinate": {"kind": "frame", "value": )"
                     R"({"frame": 99999999999999999999}}, "input_id": "a", "payload": )" +
                     std::string(kKeyPayload) + "}"),
       "invalid type: floating point `1e+20`, expected u64 at line 1 column 211"},
  };
  for (const ReadFailure& c : cases) {
    auto read = read_input_schedule_document(c.text);
    ASSERT_FALSE(read) << c.text;
    EXPECT_EQ(read.error().message, c.message) << c.text;
  }
}

}  // namespace
}  // namespace lumivar
