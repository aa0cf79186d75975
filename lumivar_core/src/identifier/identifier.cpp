#include "lumivar_core/identifier/identifier.hpp"

#include <format>
#include <string>

#include "lumivar_core/error/message.hpp"

namespace lumivar {

namespace {

bool is_identifier_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'; }

}  // namespace

Result<void> validate_identifier(std::string_view kind_word, std::string_view text) {
  if (text.empty()) return fail(std::format("{} must not be empty", kind_word));
  // One pass in text order: the first fault found is the one the segments,
  // checked one after the other, would report first.
  std::size_t segment_length = 0;
  for (char c : text) {
    if (c == '.') {
      if (segment_length == 0) break;
      segment_length = 0;
    } else if (is_identifier_char(c)) {
      ++segment_length;
    } else {
      return fail(std::format("{} {} contains a character outside lowercase ASCII letters, digits, '_' and '-'",
                              kind_word, quoted(text)));
    }
  }
  if (segment_length == 0) return fail(std::format("{} {} contains an empty segment", kind_word, quoted(text)));
  return {};
}

}  // namespace lumivar
