/*
 * Tests for the JSON writer and the routines around it: how doubles are formatted, how integers
 * are written, how string bytes are escaped, how canonical output sorts keys, the pretty layout,
 * byte arrays and measuring writers. Most tests build the same document two ways, one through
 * low-level writer calls and one through a JsonValue tree or a plain integer array, and then
 * require the two outputs to match byte for byte. The double tests check fixed golden texts and
 * also check that many pseudo-random bit patterns read back exactly.
 */
#include "lumivar_core/encoding/json_writer.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "lumivar_core/encoding/canonical_json.hpp"
#include "lumivar_core/encoding/hex_testing.hpp"
#include "lumivar_core/value/structured_value.hpp"

namespace lumivar {
namespace {

// format_json_double fills a stack buffer of kMaxJsonDoubleChars and returns the length it used,
// so the string is built from exactly those characters.
std::string double_text(double value) {
  char buffer[kMaxJsonDoubleChars];
  return std::string(buffer, format_json_double(value, buffer));
}

// Magnitudes from 1e-5 up to just below 1e16 are written positionally and always carry a
// fractional part (1e15 gives "1000000000000000.0"). Magnitudes outside that range use an exponent
// with no leading zero; positive exponents get a '+' sign and negative ones do not (1e16 gives
// "1e+16", 0.000001 gives "1e-6").
TEST(JsonDoubleFormat, GoldenTexts) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.0, "1.0"},
      {-1.5, "-1.5"},
      {0.5, "0.5"},
      {0.1, "0.1"},
      {0.001, "0.001"},
      {100.0, "100.0"},
      {1234.5, "1234.5"},
      {123456789.0, "123456789.0"},
      {1e15, "1000000000000000.0"},
      {9007199254740993.0, "9007199254740992.0"},  // rounds to 2^53 on parsing
      {1e16, "1e+16"},
      {1.5e16, "1.5e+16"},
      {1e21, "1e+21"},
      {1.2345678901234568e17, "1.2345678901234568e+17"},
      {0.00001, "0.00001"},
      {0.000012345, "0.000012345"},
      {0.000001, "1e-6"},
      {1.25e-7, "1.25e-7"},
      {-1.25e-7, "-1.25e-7"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {-2.2250738585072014e-308, "-2.2250738585072014e-308"},
  };
  // On a mismatch the raw bit pattern is printed, because two different doubles can print alike in
  // the failure message.
  for (const Case& c : cases)
    EXPECT_EQ(double_text(c.value), c.text) << "bits " << std::bit_cast<std::uint64_t>(c.value);
}

// Every text reads back to the same bits and has the required shape.
TEST(JsonDoubleFormat, RoundTripsAndKeepsShapeOverManyBitPatterns) {
  // A fixed-seed xorshift generator with shifts 13, 7 and 17, so every run sees the same 200000
  // patterns. Each 64-bit state is reinterpreted as a double, and NaN and infinity are skipped
  // because the writer refuses them.
  std::uint64_t state = 0x9E3779B97F4A7C15ULL;
  for (int i = 0; i < 200000; ++i) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    double value = std::bit_cast<double>(state);
    if (!std::isfinite(value)) continue;
    // Also cover the positional range densely: scale into 1e-7 .. 1e17.
    if (i % 2 == 0) value = std::ldexp(std::fabs(std::fmod(value, 1.0)) + 0.5, (i / 2) % 80 - 25);
    std::string text = double_text(value);
    ASSERT_LE(text.size(), kMaxJsonDoubleChars);
    double back = 0;
    // from_chars has to consume the whole text, and the check compares bits rather than values so
    // that -0.0 and 0.0 stay distinct.
    auto r = std::from_chars(text.data(), text.data() + text.size(), back);
    ASSERT_EQ(r.ptr, text.data() + text.size()) << text;
    ASSERT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(value)) << text;
    double magnitude = std::fabs(value);
    // This mirrors the writer's rule: a text has an 'e' exactly when the value is nonzero and its
    // magnitude is below 1e-5 or at least 1e16.
    bool positional = magnitude == 0 || (magnitude >= 1e-5 && magnitude < 1e16);
    ASSERT_EQ(text.find('e') == std::string::npos, positional) << text;
    if (positional) {
      ASSERT_NE(text.find('.'), std::string::npos) << text;
      // A positional text must not end at the point, so 1.0 is "1.0" and never "1.".
      ASSERT_NE(text.back(), '.') << text;
    } else {
      ASSERT_NE(text[text.find('e') + 1], '0') << text;  // no leading zero in the exponent
    }
  }
}

// A refused value must leave no trace, not even a separator. The [1] result shows that the
// following write_u64 still behaves as the first element of the array.
TEST(JsonWriter, NonFiniteFloatsAreRefusedAndWriteNothing) {
  for (double value : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity()}) {
    JsonWriter writer;
    writer.begin_array();
    EXPECT_FALSE(writer.write_double(value));
    writer.write_u64(1);
    writer.end_array();
    EXPECT_EQ(writer.view(), "[1]");
  }
}

// INT64_MIN has a magnitude of 9223372036854775808, which does not fit in int64, so its digits
// cannot come from negating it as an int64.
TEST(JsonWriter, Integers) {
  JsonWriter writer;
  writer.begin_array();
  writer.write_u64(0);
  writer.write_u64(std::numeric_limits<std::uint64_t>::max());
  writer.write_i64(-1);
  writer.write_i64(std::numeric_limits<std::int64_t>::min());
  writer.write_i64(42);
  writer.end_array();
  EXPECT_EQ(writer.view(), "[0,18446744073709551615,-1,-9223372036854775808,42]");
}

// The escape of one byte, written out from the rule rather than from the table.
std::string expected_escape(unsigned char c) {
  // Only these seven bytes have short escapes.
  switch (c) {
    case '"': return "\\\"";
    case '\\': return "\\\\";
    case 0x08: return "\\b";
    case 0x09: return "\\t";
    case 0x0A: return "\\n";
    case 0x0C: return "\\f";
    case 0x0D: return "\\r";
    default: break;
  }
  if (c < 0x20) {
    const char* hex = "0123456789abcdef";
    return std::string("\\u00") + hex[c >> 4] + hex[c & 15];
  }
  return std::string(1, static_cast<char>(c));
}

TEST(JsonStringEscape, EveryByteValueAtEveryWordPosition) {
  // Positions 0..16 cross the eight-byte scanning words; two backgrounds make
  // sure neighbouring high bytes do not mask or fake an escape.
  for (char background : {'a', '\xFF'}) {
    // This covers 256 byte values at 17 positions over 2 backgrounds, 8704 strings in all. Each
    // string is 17 bytes long, and the expected text is the background run, then the escape, then
    // the remaining background, all inside quotes.
    for (int c = 0; c < 256; ++c) {
      for (std::size_t at = 0; at <= 16; ++at) {
        std::string text(17, background);
        text[at] = static_cast<char>(c);
        std::string expected = "\"" + std::string(at, background) + expected_escape(static_cast<unsigned char>(c)) +
                               std::string(16 - at, background) + "\"";
        JsonWriter writer;
        writer.write_string(text);
        // On failure the hex dump shows which output byte went wrong.
        ASSERT_EQ(writer.view(), expected) << "byte " << c << " at " << at << "\n" << testing::hex(writer.view());
      }
    }
  }
}

// '/' and DEL stay unescaped and UTF-8 sequences are copied byte for byte. The run of nine quotes
// checks that back-to-back escapes stay in order.
TEST(JsonStringEscape, GoldenTexts) {
  struct Case {
    std::string text;
    const char* json;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"/ \x7F", "\"/ \x7F\""},
      {"\xC3\xA9", "\"\xC3\xA9\""},  // é copied unchanged
      {"\x1F", R"("\u001f")"},
      {std::string("\0", 1), R"("\u0000")"},
      {"a\"b\\c\n", R"("a\"b\\c\n")"},
      {"\b\t\n\f\r\x01\x0B", R"("\b\t\n\f\r\u0001\u000b")"},
      {"\"\"\"\"\"\"\"\"\"", R"("\"\"\"\"\"\"\"\"\"")"},
  };
  for (const Case& c : cases) {
    JsonWriter writer;
    writer.write_string(c.text);
    EXPECT_BYTES_EQ(std::string_view(c.json), writer.view());
  }
}

// Keys compare as raw bytes: "B" (0x42) comes before "a" (0x61), "a" before "aa" before "b", and a
// key that starts with 0xC3 comes after all of them. Values keep their form: -0.0 stays "-0.0" and
// -7 stays an integer.
TEST(CanonicalJson, SortsKeysBytewiseAndWritesNoWhiteSpace) {
  JsonObject inner;
  inner.emplace("b", 1);
  inner.emplace("aa", JsonArray{});
  inner.emplace("a", JsonObject{});
  inner.emplace("\xC3\xA9", "x");  // bytes above 0x7F sort after ASCII
  inner.emplace("B", nullptr);
  JsonObject document;
  document.emplace("b", 1);
  document.emplace("a", JsonArray{true, nullptr, -0.0, 2.5, -7});
  document.emplace("nested", std::move(inner));
  Result<std::string> bytes = canonical_json_bytes(JsonValue(std::move(document)));
  ASSERT_TRUE(bytes.has_value());
  EXPECT_BYTES_EQ(std::string_view(R"({"a":[true,null,-0.0,2.5,-7],"b":1,"nested":{"B":null,"a":{},"aa":[],"b":1,)"
                                   "\"\xC3\xA9\":\"x\"}}"),
                  *bytes);

  JsonObject simple;
  simple.emplace("b", 1);
  simple.emplace("a", JsonArray{true, nullptr});
  EXPECT_EQ(canonical_json_bytes(JsonValue(std::move(simple))).value(), R"({"a":[true,null],"b":1})");
}

// A non-finite float nested inside an array inside an object fails the whole conversion, not just
// that member. Canonical conversion and json_text report it with different messages.
TEST(CanonicalJson, RejectsNonFiniteFloatsAnywhere) {
  JsonObject object;
  object.emplace("x", JsonArray{1, std::numeric_limits<double>::infinity()});
  for (const JsonValue& document : {JsonValue(std::numeric_limits<double>::quiet_NaN()), JsonValue(object)}) {
    Result<std::string> bytes = canonical_json_bytes(document);
    ASSERT_FALSE(bytes.has_value());
    EXPECT_EQ(bytes.error().message, "cannot convert value to canonical JSON: non-finite float");
  }
  EXPECT_EQ(json_text(JsonValue(object), JsonStyle::pretty).error().message,
            "cannot write JSON text: non-finite float");
}

// Pretty style indents by two spaces per level and puts ": " after each key. Empty containers stay
// on one line, and a top-level scalar gets no newline.
TEST(JsonWriter, PrettyIndentsByTwoSpaces) {
  JsonObject object;
  object.emplace("list", JsonArray{1, JsonObject{}, JsonArray{}});
  object.emplace("name", "x");
  object.emplace("nested", JsonObject{{"k", true}});
  EXPECT_EQ(json_text(JsonValue(std::move(object)), JsonStyle::pretty).value(),
            "{\n"
            "  \"list\": [\n"
            "    1,\n"
            "    {},\n"
            "    []\n"
            "  ],\n"
            "  \"name\": \"x\",\n"
            "  \"nested\": {\n"
            "    \"k\": true\n"
            "  }\n"
            "}");
  EXPECT_EQ(json_text(JsonValue(JsonObject{}), JsonStyle::pretty).value(), "{}");
  EXPECT_EQ(json_text(JsonValue(5), JsonStyle::compact).value(), "5");
}

// Byte arrays take a table-driven path outside pretty style: every value, in
// arrays of every length up to a few, must read as the integers themselves.
TEST(JsonWriter, ByteArraysMatchIntegerArraysInEveryStyle) {
  // The values descend from 255 to 0. The short cases sit on the digit-count edges 9/10 and
  // 99/100, where a table lookup is most likely to go wrong.
  ByteString every_value(256);
  for (std::size_t i = 0; i < every_value.size(); ++i) every_value[i] = static_cast<std::uint8_t>(255 - i);
  const std::vector<ByteString> cases = {{}, {0}, {9}, {10}, {99}, {100}, {255}, {255, 0, 100}, every_value};
  // Each byte array is wrapped in an outer array and followed by 7, so the comma after write_bytes
  // has to come out the same as after end_array.
  for (const JsonStyle style : {JsonStyle::canonical, JsonStyle::compact, JsonStyle::pretty}) {
    for (const ByteString& bytes : cases) {
      JsonWriter expected(style);
      expected.begin_array();
      expected.begin_array();
      for (const std::uint8_t b : bytes) expected.write_u64(b);
      expected.end_array();
      expected.write_u64(7);
      expected.end_array();
      JsonWriter written(style);
      written.begin_array();
      written.write_bytes(bytes);
      written.write_u64(7);
      written.end_array();
      EXPECT_EQ(written.view(), expected.view())
          << "style " << static_cast<int>(style) << ", " << bytes.size() << " bytes";
    }
  }
}

// A byte array held as bytes writes, compares and converts as the array of
// integers it stands for.
TEST(JsonWriter, ByteArrayNodesAreTheirIntegerArrays) {
  // byte_array keeps the bytes as they are, while bytes_to_json builds the equivalent array of
  // integers. The two must match when written, when compared in either direction, and when
  // converted to a structured value.
  ByteString every_value(256);
  for (std::size_t i = 0; i < every_value.size(); ++i) every_value[i] = static_cast<std::uint8_t>(i);
  for (const ByteString& bytes : std::vector<ByteString>{{}, {7}, {0, 10, 100, 255}, every_value}) {
    const JsonValue held = JsonValue::byte_array(bytes);
    const JsonValue integers = bytes_to_json(bytes);
    for (const JsonStyle style : {JsonStyle::canonical, JsonStyle::pretty}) {
      JsonWriter a(style);
      JsonWriter b(style);
      ASSERT_TRUE(a.write_value(JsonValue(JsonObject{{"k", held}})));
      ASSERT_TRUE(b.write_value(JsonValue(JsonObject{{"k", integers}})));
      EXPECT_EQ(a.view(), b.view());
    }
    EXPECT_EQ(held, integers);
    EXPECT_EQ(integers, held);
    EXPECT_EQ(held, JsonValue::byte_array(bytes));
    EXPECT_EQ(structured_value_from_json(held).value(), structured_value_from_json(integers).value());
  }
  // A held byte array differs from arrays with a different element or length, from arrays holding
  // a negative number or a string, and from a string made of the same bytes.
  const JsonValue held = JsonValue::byte_array({1, 2});
  EXPECT_NE(held, bytes_to_json(ByteString{1, 3}));
  EXPECT_NE(held, bytes_to_json(ByteString{1, 2, 3}));
  EXPECT_NE(held, JsonValue(JsonArray{1, -2}));
  EXPECT_NE(held, JsonValue(JsonArray{1, "2"}));
  EXPECT_NE(held, JsonValue("\x01\x02"));
}

// Records write themselves member by member; the result must equal the tree
// written through the same writer.
TEST(JsonWriter, LowLevelCallsMatchTheTreeWriter) {
  // The keys are called in byte order so the result can equal canonical output. write_raw inserts
  // its text as it stands, and that text must already be canonical to match the parsed {"x":1} in
  // the tree.
  JsonWriter writer;
  writer.begin_object();
  writer.key("bytes");
  writer.write_bytes(ByteString{0, 7, 255});
  writer.key("empty");
  writer.begin_array();
  writer.end_array();
  writer.key("raw");
  writer.write_raw(R"({"x":1})");
  writer.key("s");
  writer.write_string("q\"");
  writer.end_object();

  JsonObject tree;
  tree.emplace("bytes", bytes_to_json(ByteString{0, 7, 255}));
  tree.emplace("empty", JsonArray{});
  tree.emplace("raw", JsonObject{{"x", 1}});
  tree.emplace("s", "q\"");
  EXPECT_BYTES_EQ(canonical_json_bytes(JsonValue(std::move(tree))).value(), writer.view());

  // A cleared writer starts afresh and keeps working.
  writer.clear();
  writer.write_null();
  // take hands over the text and leaves the writer empty, so size() drops to 0.
  EXPECT_EQ(writer.take(), "null");
  EXPECT_EQ(writer.size(), 0u);
}

TEST(JsonWriter, GrowsForLargeOutput) {
  // Each string has one newline, and the escape adds one byte to it. Each string then writes
  // 100000 + 1 + 2 quotes = 100003 bytes, and two brackets and two commas bring the total to
  // 300013.
  std::string big(100000, 'x');
  big[50000] = '\n';
  JsonWriter writer;
  writer.begin_array();
  for (int i = 0; i < 3; ++i) writer.write_string(big);
  writer.end_array();
  std::string text = writer.take();
  ASSERT_EQ(text.size(), 2 + 3 * (100000 + 1 + 2) + 2);
  // The output starts with '[' and '"', so source byte k lands at text[k + 2]. The newline at
  // 50000 therefore becomes "\n" at text[50002..50003], and substr(50000, 4) reads "xx\n".
  EXPECT_EQ(text.substr(50000, 4), "xx\\n");
}

// A measuring writer gives the length an ordinary writer's text has, for
// texts shorter and far longer than its working buffer, in every style.
TEST(JsonWriter, MeasuringGivesTheLengthOfTheText) {
  std::string long_text(70000, 'y');
  long_text[3] = '\x01';
  long_text[69000] = '"';
  // 20003 is 2500 eight-byte words plus 3. Since 7 is odd, i * 7 mod 256 reaches all 256 byte
  // values.
  ByteString pixels(20003);  // every byte value, and a tail shorter than eight
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 7);
  JsonObject tree;
  tree.emplace("f", 0.1);
  tree.emplace("n", -12);
  tree.emplace("nested", JsonArray{JsonValue(), true, "t\n", JsonObject{{"k", 1}}});
  // Shape 0 writes one integer. Shape 1 replaces it with the byte array. Shape 2 adds the long
  // string, a whole tree and an empty byte array.
  const auto write = [&](JsonWriter& writer, int shape) {
    writer.begin_object();
    writer.key("a");
    if (shape >= 1) writer.write_bytes(pixels);
    else writer.write_u64(1);
    if (shape >= 2) {
      writer.key("s");
      writer.write_string(long_text);
      writer.key("tree");
      ASSERT_TRUE(writer.write_value(JsonValue(tree)));
      writer.key("empty");
      writer.write_bytes(ByteView{});
    }
    writer.end_object();
  };
  for (const JsonStyle style : {JsonStyle::canonical, JsonStyle::pretty}) {
    for (int shape = 0; shape <= 2; ++shape) {
      JsonWriter written(style);
      write(written, shape);
      JsonWriter measured = JsonWriter::measuring(style);
      write(measured, shape);
      EXPECT_EQ(measured.size(), written.size()) << "style " << static_cast<int>(style) << ", shape " << shape;
    }
  }
}

}  // namespace
}  // namespace lumivar
