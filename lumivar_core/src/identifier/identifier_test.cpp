/*
 * Tests two error-message helpers. quoted wraps text in double quotes and puts a backslash only
 * before '"' and '\\'; this is checked for every byte value. validate_identifier is run over a
 * table of accepted and rejected cases, and each rejection must give its exact message: an empty
 * text, an empty dot-separated segment, or a byte outside lowercase ASCII letters, digits, '_' and
 * '-'. Where a text has several faults, the one met first in text order is the one reported.
 */
#include "lumivar_core/identifier/identifier.hpp"

#include <gtest/gtest.h>

#include "lumivar_core/error/message.hpp"

namespace lumivar {
namespace {

// Tabs and bytes above 0x7F stay raw; only the quote and the backslash change.
TEST(Quoted, EscapesQuotesAndBackslashesOnly) {
  EXPECT_EQ(quoted(""), R"("")");
  EXPECT_EQ(quoted(R"(a"b\c)"), R"("a\"b\\c")");
  EXPECT_EQ(quoted("tab\there \xC3\xA9"), "\"tab\there \xC3\xA9\"");
  // Every byte value: only '"' and '\\' gain a backslash.
  for (int b = 0; b < 256; ++b) {
    // All 256 single-byte strings, the NUL byte included, since std::string holds the byte with an
    // explicit length.
    const std::string byte(1, static_cast<char>(b));
    const std::string escaped = b == '"' || b == '\\' ? "\\" + byte : byte;
    EXPECT_EQ(quoted(byte), "\"" + escaped + "\"") << b;
  }
}

// Each case names the kind word that starts the message, so the same text can be checked under
// different kinds.
TEST(ValidateIdentifier, AcceptsAndRejects) {
  constexpr const char* kCharacter = " contains a character outside lowercase ASCII letters, digits, '_' and '-'";
  struct Case {
    const char* kind;
    std::string_view text;
    std::string error;  // empty: accepted
  };
  const Case cases[] = {
      {"input ID", "input.key-2", ""},
      {"input ID", "a_b", ""},
      {"capability ID", "a.0.z_-.9", ""},
      {"input ID", "", "input ID must not be empty"},
      {"execution limit ID", "", "execution limit ID must not be empty"},
      {"input ID", ".a", R"(input ID ".a" contains an empty segment)"},
      {"input ID", "a.", R"(input ID "a." contains an empty segment)"},
      {"input ID", "a..b", R"(input ID "a..b" contains an empty segment)"},
      {"input ID", ".", R"(input ID "." contains an empty segment)"},
      {"schema family ID", "A", std::string(R"(schema family ID "A")") + kCharacter},
      {"input ID", "a b", std::string(R"(input ID "a b")") + kCharacter},
      {"input ID", "caf\xC3\xA9", std::string("input ID \"caf\xC3\xA9\"") + kCharacter},
      // The first failing segment decides.
      {"input ID", "A..b", std::string(R"(input ID "A..b")") + kCharacter},
      {"input ID", "a..B", R"(input ID "a..B" contains an empty segment)"},
      // The offending text is quoted with escapes.
      {"capability ID", R"(x"\)", std::string(R"(capability ID "x\"\\")") + kCharacter},
  };
  // Each case gets a fresh call, with no state carried between cases.
  for (const Case& c : cases) {
    Result<void> result = validate_identifier(c.kind, c.text);
    if (c.error.empty()) {
      // gtest evaluates the streamed message only when the expectation fails, so error() is
      // reached only for a result that actually holds an error.
      EXPECT_TRUE(result.has_value()) << c.text << ": " << result.error().message;
    } else {
      // ASSERT ends the test at the first case that was wrongly accepted, before error() would be
      // called on a success.
      ASSERT_FALSE(result.has_value()) << c.text;
      EXPECT_EQ(result.error().message, c.error);
    }
  }
}

}  // namespace
}  // namespace lumivar
