/*
 * Reads JSON text held in a string_view, tracking a byte position, a nesting depth and a scratch
 * string. The scanners for literals, numbers, strings (with UTF-8 and escape checks) and brackets
 * live in JsonReaderAccess, and JsonReader's public methods call them. Callers pull tokens: peek,
 * then read a scalar; or open a container with begin_object/next_key, next_field,
 * begin_array/next_element or begin_variant/end_variant; or read or skip a whole value as a
 * JsonValue tree. Each error is a fixed description with a line and column computed from a byte
 * offset only when the error is built. A returned string view points either into the text or into
 * scratch_, which the next escaped string overwrites.
 */
#include "lumivar_core/json/json_reader.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <format>
#include <limits>
#include <system_error>

#include "lumivar_core/encoding/json_writer.hpp"

namespace lumivar {

namespace {

// Syntax errors, each described the same way wherever the scan finds it.
constexpr std::string_view kEofValue = "EOF while parsing a value";
constexpr std::string_view kEofString = "EOF while parsing a string";
constexpr std::string_view kEofObject = "EOF while parsing an object";
constexpr std::string_view kEofList = "EOF while parsing a list";
constexpr std::string_view kExpectedValue = "expected value";
constexpr std::string_view kExpectedIdent = "expected ident";
constexpr std::string_view kExpectedColon = "expected `:`";
constexpr std::string_view kExpectedObjectSeparator = "expected `,` or `}`";
constexpr std::string_view kExpectedListSeparator = "expected `,` or `]`";
constexpr std::string_view kKeyMustBeString = "key must be a string";
constexpr std::string_view kTrailingCharacters = "trailing characters";
constexpr std::string_view kInvalidNumber = "invalid number";
constexpr std::string_view kNumberOutOfRange = "number out of range";
constexpr std::string_view kInvalidEscape = "invalid escape";
constexpr std::string_view kInvalidCodePoint = "invalid unicode code point";
constexpr std::string_view kLoneLeadingSurrogate = "lone leading surrogate in hex escape";
// The range shown in this message is part of the error text itself; only raw bytes below 0x20 are
// meant, not their escapes.
constexpr std::string_view kControlCharacter = "control character (\\u0000-\\u001F) found while parsing a string";
constexpr std::string_view kRecursionLimit = "recursion limit exceeded";

// Bytes a string scan steps over without a second look: printable ASCII
// other than '"' and '\\'. One table load per byte instead of four compares.
constexpr std::array<bool, 256> make_plain_string_bytes() {
  // Only 0x20 to 0x7F can be plain: control bytes and bytes from 0x80 up fall out of the fast loop
  // for their own checks.
  std::array<bool, 256> plain{};
  // For example 'a' and '/' are plain; '"' ends the string and '\\' starts an escape, so both stop
  // the loop.
  for (int b = 0x20; b < 0x80; ++b) plain[b] = b != '"' && b != '\\';
  return plain;
}
constexpr std::array<bool, 256> kPlainStringByte = make_plain_string_bytes();

// The token a value starting with each byte is.
constexpr std::array<JsonToken, 256> make_token_table() {
  // A value's kind is decided by its first byte alone. 't' and 'f' both map to boolean, and the
  // rest of each word is checked later by literal().
  std::array<JsonToken, 256> table{};
  table.fill(JsonToken::invalid);
  // White space is skipped before the lookup, so it never reaches this table.
  table['n'] = JsonToken::null;
  table['t'] = table['f'] = JsonToken::boolean;
  table['"'] = JsonToken::string;
  table['['] = JsonToken::array;
  table['{'] = JsonToken::object;
  table['-'] = JsonToken::number;
  // '+' and '.' stay invalid, so "+1" and ".5" fail with "expected value".
  for (int c = '0'; c <= '9'; ++c) table[c] = JsonToken::number;
  return table;
}
constexpr std::array<JsonToken, 256> kTokenOf = make_token_table();

// ASCII digits only; is_digit is used instead of std::isdigit so the result does not depend on the
// locale.
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A number as scanned: an integer when it has neither fraction nor exponent
// and fits its 64-bit type, a float otherwise.
struct Number {
  // Only the member that matches the kind is meaningful; the other two keep their zero defaults.
  enum class Kind : std::uint8_t { unsigned_integer, signed_integer, floating };
  Kind kind = Kind::unsigned_integer;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0.0;
};

// --- Shape messages: one helper per shape ------------------------------------

// "integer `5`", "integer `-5`", "floating point `1.5`": a found number as the
// shape messages show it.
std::string describe_number(const Number& n) {
  // Integers are shown as read: -5 as "integer `-5`", 5 as "integer `5`".
  switch (n.kind) {
    case Number::Kind::unsigned_integer: return std::format("integer `{}`", n.u);
    case Number::Kind::signed_integer: return std::format("integer `{}`", n.i);
    case Number::Kind::floating: break;
  }
  // format_json_double returns the number of characters it wrote, so the message shows the float
  // exactly as the writer would write it.
  char buffer[kMaxJsonDoubleChars];
  return std::format("floating point `{}`", std::string_view(buffer, format_json_double(n.f, buffer)));
}

// `string "..."`: the found text written as the JSON writer writes strings,
// so a control character or quote in the input cannot disturb the message.
std::string describe_string(std::string_view text) {
  // Writing through JsonWriter escapes quotes and control bytes, so the found text cannot break
  // the message's own quoting.
  JsonWriter writer;
  writer.write_string(text);
  return std::format("string {}", writer.view());
}

std::string invalid_type_message(std::string_view found, std::string_view expecting) {
  return std::format("invalid type: {}, expected {}", found, expecting);
}

// "unknown field `x`, expected `a`" / "expected `a` or `b`" / "expected one of
// `a`, `b`, `c`", or `none` after the comma when there is nothing to expect.
template <class Names>
std::string unknown_name_message(std::string_view subject, std::string_view found, const Names& names,
                                 std::string_view none) {
  // With names {a, b} this gives "unknown field `x`, expected `a` or `b`"; with three names it
  // gives "expected one of `a`, `b`, `c`".
  std::string out = std::format("unknown {} `{}`, ", subject, found);
  const std::size_t n = names.size();
  // An empty name list ends the message with the text the caller passes, such as "there are no
  // fields".
  if (n == 0) return out.append(none);
  out.append(n <= 2 ? "expected " : "expected one of ");
  for (std::size_t k = 0; k < n; ++k) {
    if (k > 0) out.append(n == 2 ? " or " : ", ");
    out.append(std::format("`{}`", names[k]));
  }
  return out;
}

// Adapts a span of FieldSpec to the size and operator[] interface that unknown_name_message reads,
// without copying the names.
struct FieldNames {
  std::span<const FieldSpec> fields;
  std::size_t size() const { return fields.size(); }
  std::string_view operator[](std::size_t k) const { return fields[k].name; }
};
// The same adapter for variant names, so one message template serves fields, variant specs and
// plain name spans.
struct VariantNames {
  std::span<const VariantSpec> variants;
  std::size_t size() const { return variants.size(); }
  std::string_view operator[](std::size_t k) const { return variants[k].name; }
};

// Expects a scalar value, not a surrogate and not above U+10FFFF, which the string scanner
// ensures. U+20AC takes the three-byte branch: 0xE0|(0x20AC>>12) = 0xE2, 0x80|0x02 = 0x82,
// 0x80|0x2C = 0xAC.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Accepts both letter cases; -1 marks a byte that is not a hex digit.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// The scanning machinery behind the public entry points. A struct of static
// functions (a friend of JsonReader) so the header stays small.
struct JsonReaderAccess {
  // The caller must first make sure the position is not at the end.
  static char at(const JsonReader& r) { return r.text_[r.pos_]; }
  static bool at_end(const JsonReader& r) { return r.pos_ >= r.text_.size(); }

  // The rest of a literal whose first letter is at the position.
  static Result<void> literal(JsonReader& r, std::string_view word) {
    // Starts at k = 1 because peek already matched the first letter. "nul" at the end of text is
    // reported as EOF, and "nulx" as "expected ident" at the 'x'.
    for (std::size_t k = 1; k < word.size(); ++k) {
      std::size_t p = r.pos_ + k;
      if (p >= r.text_.size()) return std::unexpected(r.eof_error(kEofValue));
      if (r.text_[p] != word[k]) return std::unexpected(r.error_at(p, kExpectedIdent));
    }
    // The position moves only after the whole word has matched, so a failed literal leaves it at
    // the first letter.
    r.pos_ += word.size();
    return {};
  }

  // `true` or `false` at the position (first letter already classified).
  static Result<bool> boolean(JsonReader& r) {
    // peek only let through 't' or 'f', so the first letter picks which word to check.
    bool value = at(r) == 't';
    if (auto ok = literal(r, value ? "true" : "false"); !ok) return std::unexpected(std::move(ok.error()));
    return value;
  }

  // Magnitude class of a decimal whose conversion was out of range: whether
  // its first significant digit lies below the decimal point. Used only to
  // tell an underflow (read as zero) from an overflow.
  static bool underflows(std::string_view digits_int, std::string_view digits_frac, std::int64_t exponent) {
    // Example: for 1e-400 the first digit sits at position 0 and 0 - 400 < 0, an underflow read as
    // zero. For 0.0001e-320 it is at -4 and also underflows. For 1e400, 0 + 400 >= 0 is an
    // overflow and becomes an error.
    std::int64_t position = 0;  // decimal exponent of the first significant digit
    std::size_t k = digits_int.find_first_not_of('0');
    if (k != std::string_view::npos) {
      position = static_cast<std::int64_t>(digits_int.size() - k) - 1;
    } else {
      k = digits_frac.find_first_not_of('0');
      if (k == std::string_view::npos) return true;  // zero; not reached in practice
      position = -static_cast<std::int64_t>(k) - 1;
    }
    return position + exponent < 0;
  }

  // A non-negative integer of at most nineteen digits (they always fit)
  // without fraction or exponent, starting at `p`: true with its value and
  // `p` moved past it; false with `p` unchanged for anything else.
  static bool short_integer_at(std::string_view t, std::size_t& p, std::uint64_t& value) {
    // Works on a copy q, so p changes only on success. A '-' or any other first byte declines at
    // once and leaves the rest to number_slow.
    std::size_t q = p;
    if (q >= t.size()) return false;
    std::uint64_t magnitude = 0;
    if (t[q] >= '1' && t[q] <= '9') {
      // At most 19 digits are taken, and 19 decimal digits always fit in 64 bits, so this loop
      // needs no overflow check.
      const std::size_t limit = std::min(t.size(), q + 19);
      for (; q < limit && is_digit(t[q]); ++q) magnitude = magnitude * 10 + static_cast<std::uint64_t>(t[q] - '0');
      // A fraction, an exponent or a 20th digit sends the number to the slow path. When 19 digits
      // are read and text remains, it declines even if the next byte ends the number; number_slow
      // then reads it the same way.
      if (q != t.size() && (q == limit || t[q] == '.' || t[q] == 'e' || t[q] == 'E')) return false;
    } else if (t[q] == '0') {
      ++q;
      // "0" must stand alone: "01", "0.5" and "0e1" all decline, and number_slow reports "01" as
      // an invalid number.
      if (q < t.size() && (is_digit(t[q]) || t[q] == '.' || t[q] == 'e' || t[q] == 'E')) return false;
    } else {
      return false;
    }
    p = q;
    value = magnitude;
    return true;
  }

  // A number starting at the position (a '-' or a digit).
  static Result<Number> number(JsonReader& r) {
    // Fast path: a short non-negative integer (counters, versions, bytes).
    Number n;
    // On success the number keeps its default kind, unsigned_integer, with n.u already set by
    // short_integer_at.
    if (short_integer_at(r.text_, r.pos_, n.u)) return n;
    return number_slow(r);
  }

  [[gnu::noinline]] static Result<Number> number_slow(JsonReader& r) {
    const std::string_view t = r.text_;
    const std::size_t begin = r.pos_;
    std::size_t p = begin;
    // The sign is noted and skipped; from_chars later parses it again from begin.
    const bool negative = t[p] == '-';
    if (negative) ++p;
    // A lone '-' at the end of the text is an EOF error, not an invalid number.
    if (p >= t.size()) return std::unexpected(r.eof_error(kEofValue));

    std::uint64_t magnitude = 0;
    bool integer_overflow = false;
    const std::size_t int_begin = p;
    if (t[p] == '0') {
      ++p;
      // A leading zero followed by a digit, as in "012", is refused at the second digit.
      if (p < t.size() && is_digit(t[p])) return std::unexpected(r.error_at(p, kInvalidNumber));
    } else if (is_digit(t[p])) {
      for (; p < t.size() && is_digit(t[p]); ++p) {
        auto d = static_cast<std::uint64_t>(t[p] - '0');
        // Nineteen digits always fit; only longer numbers need the check.
        if (p - int_begin >= 19 && magnitude > (std::numeric_limits<std::uint64_t>::max() - d) / 10) {
          integer_overflow = true;
        }
        // After an overflow the magnitude wraps and is no longer used, because integer_overflow
        // routes the number to the float conversion.
        magnitude = magnitude * 10 + d;
      }
    } else {
      return std::unexpected(r.error_at(p, kInvalidNumber));
    }
    const std::size_t int_end = p;

    bool is_float = false;
    std::size_t frac_begin = p, frac_end = p;
    if (p < t.size() && t[p] == '.') {
      is_float = true;
      ++p;
      // "1." at the end of the text is an EOF error; "1.e5" is refused at the 'e'.
      if (p >= t.size()) return std::unexpected(r.eof_error(kEofValue));
      if (!is_digit(t[p])) return std::unexpected(r.error_at(p, kInvalidNumber));
      frac_begin = p;
      while (p < t.size() && is_digit(t[p])) ++p;
      frac_end = p;
    }
    std::int64_t exponent = 0;
    if (p < t.size() && (t[p] == 'e' || t[p] == 'E')) {
      is_float = true;
      ++p;
      bool exponent_negative = false;
      if (p < t.size() && (t[p] == '+' || t[p] == '-')) exponent_negative = t[p++] == '-';
      // The exponent needs at least one digit, so "1e" and "1e+" at the end are EOF errors.
      if (p >= t.size()) return std::unexpected(r.eof_error(kEofValue));
      if (!is_digit(t[p])) return std::unexpected(r.error_at(p, kInvalidNumber));
      for (; p < t.size() && is_digit(t[p]); ++p) {
        // Saturates far beyond any binary64 exponent; only the class matters then.
        if (exponent < 1'000'000'000) exponent = exponent * 10 + (t[p] - '0');
      }
      if (exponent_negative) exponent = -exponent;
    }
    // The position moves past the whole number before it is converted, so range errors can point
    // at its last byte with p - 1.
    r.pos_ = p;

    Number n;
    // Only a number without fraction or exponent that fits stays an integer; anything else,
    // including an integer too large, becomes a float.
    if (!is_float && !integer_overflow) {
      if (!negative) {
        n.kind = Number::Kind::unsigned_integer;
        n.u = magnitude;
        return n;
      }
      // "-0" is the integer 0, as "0" is: an integer has no negative zero.
      if (magnitude == 0) return n;
      // 2^63 is the one magnitude allowed past INT64_MAX. 0 - 2^63 wraps to 2^63 as unsigned, and
      // the conversion gives INT64_MIN; -9223372036854775809 becomes a float.
      if (magnitude <= (std::uint64_t{1} << 63)) {
        n.kind = Number::Kind::signed_integer;
        n.i = static_cast<std::int64_t>(0 - magnitude);
        return n;
      }
    }
    n.kind = Number::Kind::floating;
    // Converts the same bytes that were scanned, sign included, so the float is rounded from the
    // full decimal text.
    auto conv = std::from_chars(t.data() + begin, t.data() + p, n.f);
    if (conv.ec == std::errc::result_out_of_range) {
      if (!underflows(t.substr(int_begin, int_end - int_begin), t.substr(frac_begin, frac_end - frac_begin),
                      exponent)) {
        return std::unexpected(r.error_at(p - 1, kNumberOutOfRange));
      }
      // An underflow keeps its sign: -1e-400 reads as -0.0.
      n.f = negative ? -0.0 : 0.0;
    } else if (conv.ec != std::errc{} || conv.ptr != t.data() + p) {
      fatal("JSON number scan and conversion disagree");
    }
    return n;
  }

  // Checks one UTF-8 sequence whose lead byte (>= 0x80) is at p; returns its
  // length or an error at the first byte that makes it invalid.
  static Result<std::size_t> utf8_sequence(const JsonReader& r, std::size_t p) {
    // Lead bytes 0x80 to 0xC1 and 0xF5 to 0xFF never start a valid sequence and fail at the lead.
    const std::string_view t = r.text_;
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(t[k]); };
    const unsigned char lead = byte(p);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;   // no overlong forms
      if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;   // no overlong forms
      if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
      return std::unexpected(r.error_at(p, kInvalidCodePoint));
    }
    // Only the second byte uses the narrowed range; every later continuation byte must be 0x80 to
    // 0xBF. A sequence cut off by the end of the text is an EOF error.
    for (std::size_t k = 1; k < length; ++k) {
      if (p + k >= t.size()) return std::unexpected(r.eof_error(kEofString));
      unsigned char b = byte(p + k);
      unsigned char lo = k == 1 ? low : 0x80, hi = k == 1 ? high : 0xBF;
      if (b < lo || b > hi) return std::unexpected(r.error_at(p + k, kInvalidCodePoint));
    }
    return length;
  }

  // Four hex digits after "\u" at p; returns the code unit.
  static Result<std::uint32_t> hex4(const JsonReader& r, std::size_t p) {
    std::uint32_t unit = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      if (p + k >= r.text_.size()) return std::unexpected(r.eof_error(kEofString));
      int v = hex_value(r.text_[p + k]);
      if (v < 0) return std::unexpected(r.error_at(p + k, kInvalidEscape));
      unit = unit * 16 + static_cast<std::uint32_t>(v);
    }
    return unit;
  }

  // A string starting at the position (at its opening quote). The view
  // points into the text when there is no escape and into r.scratch_
  // otherwise.
  static Result<std::string_view> string(JsonReader& r) {
    // p starts after the opening quote. The returned view lasts only until the next string that
    // has an escape, which clears scratch_.
    const std::string_view t = r.text_;
    std::size_t p = r.pos_ + 1;
    // Bytes from run to p are text not yet copied; they are copied only once an escape forces a
    // decoded copy.
    std::size_t run = p;   // start of the bytes not yet copied to scratch_
    bool escaped = false;  // scratch_ holds the decoded prefix
    for (;;) {
      // Plain printable ASCII, nearly every byte of keys and identifiers.
      while (p < t.size() && kPlainStringByte[static_cast<unsigned char>(t[p])]) ++p;
      // A string with no closing quote before the end of the text is an EOF error.
      if (p >= t.size()) return std::unexpected(r.eof_error(kEofString));
      auto b = static_cast<unsigned char>(t[p]);
      if (b == '"') {
        r.pos_ = p + 1;
        // With no escape the view points straight into the input text, and nothing is copied.
        if (!escaped) return t.substr(run, p - run);
        r.scratch_.append(t.data() + run, p - run);
        return std::string_view(r.scratch_);
      }
      // Raw bytes below 0x20, such as a tab or newline, must be escaped inside a JSON string.
      if (b < 0x20) return std::unexpected(r.error_at(p, kControlCharacter));
      if (b >= 0x80) {
        // Multi-byte UTF-8 is checked but not decoded: its bytes stay in the pending run and are
        // copied as they are.
        auto length = utf8_sequence(r, p);
        if (!length) return std::unexpected(std::move(length.error()));
        p += *length;
        continue;
      }
      // A backslash.
      if (!escaped) {
        // scratch_ is cleared only at the first escape of this string, which discards the previous
        // escaped string's text.
        r.scratch_.clear();
        escaped = true;
      }
      // Copies the plain bytes before the backslash, then decodes the escape after it.
      r.scratch_.append(t.data() + run, p - run);
      ++p;
      if (p >= t.size()) return std::unexpected(r.eof_error(kEofString));
      char e = t[p];
      switch (e) {
        case '"': r.scratch_ += '"'; break;
        case '\\': r.scratch_ += '\\'; break;
        case '/': r.scratch_ += '/'; break;
        case 'b': r.scratch_ += '\b'; break;
        case 'f': r.scratch_ += '\f'; break;
        case 'n': r.scratch_ += '\n'; break;
        case 'r': r.scratch_ += '\r'; break;
        case 't': r.scratch_ += '\t'; break;
        case 'u': {
          auto unit = hex4(r, p + 1);
          if (!unit) return std::unexpected(std::move(unit.error()));
          // p stays on the last hex digit so that the shared ++p after the switch steps past the
          // escape.
          p += 4;  // p at the last hex digit
          std::uint32_t cp = *unit;
          // A trailing surrogate with no leading one before it is refused at its last hex digit.
          if (cp >= 0xDC00 && cp <= 0xDFFF) return std::unexpected(r.error_at(p, kInvalidCodePoint));
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            // A leading surrogate must be followed by "\u" and a trailing one.
            for (char c : {'\\', 'u'}) {
              ++p;
              if (p >= t.size()) return std::unexpected(r.eof_error(kEofString));
              // The error points at the first byte that is not the expected backslash or 'u'.
              if (t[p] != c) return std::unexpected(r.error_at(p, kLoneLeadingSurrogate));
            }
            auto trail = hex4(r, p + 1);
            if (!trail) return std::unexpected(std::move(trail.error()));
            p += 4;
            if (*trail < 0xDC00 || *trail > 0xDFFF) {
              // The second escape must be a trailing surrogate, 0xDC00 to 0xDFFF; otherwise the
              // error points at its last hex digit.
              return std::unexpected(r.error_at(p, kInvalidCodePoint));
            }
            cp = 0x10000 + ((cp - 0xD800) << 10) + (*trail - 0xDC00);
          }
          append_utf8(r.scratch_, cp);
          break;
        }
        // Any other escape letter, such as \x or \U, fails at that letter.
        default: return std::unexpected(r.error_at(p, kInvalidEscape));
      }
      ++p;
      run = p;
    }
  }

  // Reads '[' or '{' at the position, one level deeper.
  static Result<void> open(JsonReader& r) {
    // The error points at the bracket that would go past kMaxJsonDepth. member_open and
    // next_element undo the increment at the closing bracket.
    if (r.depth_ >= kMaxJsonDepth) return std::unexpected(r.error_at(r.pos_, kRecursionLimit));
    ++r.depth_;
    ++r.pos_;
    return {};
  }

  // Up to and including the key of the next object member, or std::nullopt
  // after the closing '}'.
  static Result<std::optional<std::string_view>> member_key(JsonReader& r, bool first) {
    // The key's view comes from string(), so it may point into scratch_.
    auto opened = member_open(r, first);
    if (!opened) return std::unexpected(std::move(opened.error()));
    if (!*opened) return std::nullopt;
    auto key = string(r);
    if (!key) return std::unexpected(std::move(key.error()));
    return *key;
  }

  // "duplicate key `x`" at the closing quote of the key just read.
  static Error duplicate_key(const JsonReader& r, std::string_view key) {
    // error() reports at pos_ - 1, which right after the key is its closing quote.
    return r.error(std::format("duplicate key `{}`", key));
  }

  // Up to the opening quote of the next member's key (true), or past the
  // closing '}' (false).
  static Result<bool> member_open(JsonReader& r, bool first) {
    // A '}' is accepted before the first member or after any member. "{"a":1,}" therefore fails
    // with "key must be a string" at the '}'.
    r.skip_white_space();
    if (at_end(r)) return std::unexpected(r.eof_error(kEofObject));
    char c = at(r);
    if (c == '}') {
      ++r.pos_;
      // Leaving the object undoes the depth added by open().
      --r.depth_;
      return false;
    }
    // Every member after the first needs a comma; "{"a":1 "b":2}" fails with "expected `,` or `}`"
    // at the second quote.
    if (!first) {
      if (c != ',') return std::unexpected(r.error_at(r.pos_, kExpectedObjectSeparator));
      ++r.pos_;
      r.skip_white_space();
      if (at_end(r)) return std::unexpected(r.eof_error(kEofObject));
      c = at(r);
    }
    if (c != '"') return std::unexpected(r.error_at(r.pos_, kKeyMustBeString));
    return true;
  }

  // White space may come before the colon; white space after it is skipped by the next peek.
  static Result<void> colon(JsonReader& r) {
    r.skip_white_space();
    if (at_end(r)) return std::unexpected(r.eof_error(kEofObject));
    if (at(r) != ':') return std::unexpected(r.error_at(r.pos_, kExpectedColon));
    ++r.pos_;
    return {};
  }

  // The value at the position as a tree, or only checked when `out` is null.
  static Result<void> value(JsonReader& r, JsonValue* out) {
    // With out null the value is only checked for syntax; nothing is built or copied.
    switch (r.peek()) {
      case JsonToken::end: return std::unexpected(r.eof_error(kEofValue));
      case JsonToken::invalid: return std::unexpected(r.error_at(r.pos_, kExpectedValue));
      case JsonToken::null:
        if (auto ok = literal(r, "null"); !ok) return ok;
        if (out) *out = JsonValue(nullptr);
        return {};
      case JsonToken::boolean: {
        auto b = boolean(r);
        if (!b) return std::unexpected(std::move(b.error()));
        if (out) *out = JsonValue(*b);
        return {};
      }
      case JsonToken::number: {
        auto n = number(r);
        if (!n) return std::unexpected(std::move(n.error()));
        if (out) {
          switch (n->kind) {
            case Number::Kind::unsigned_integer: *out = JsonValue(n->u); break;
            case Number::Kind::signed_integer: *out = JsonValue(n->i); break;
            case Number::Kind::floating: *out = JsonValue(n->f); break;
          }
        }
        return {};
      }
      case JsonToken::string: {
        auto s = string(r);
        if (!s) return std::unexpected(std::move(s.error()));
        if (out) *out = JsonValue(std::string(*s));
        return {};
      }
      case JsonToken::array: {
        if (auto ok = open(r); !ok) return ok;
        JsonArray array;
        for (bool first = true;; first = false) {
          // next_element consumes the comma or the closing ']'; the element itself is read by the
          // recursive call.
          auto more = r.next_element(first);
          if (!more) return std::unexpected(std::move(more.error()));
          if (!*more) break;
          JsonValue element;
          if (auto ok = value(r, out ? &element : nullptr); !ok) return ok;
          if (out) array.push_back(std::move(element));
        }
        if (out) *out = JsonValue(std::move(array));
        return {};
      }
      case JsonToken::object: {
        if (auto ok = open(r); !ok) return ok;
        JsonObject object;
        for (bool first = true;; first = false) {
          auto key = member_key(r, first);
          if (!key) return std::unexpected(std::move(key.error()));
          if (!*key) break;
          std::string name;
          if (out) {
            // Duplicate keys are checked only while building a tree, since the check needs the
            // keys already collected.
            if (object.contains(**key)) return std::unexpected(duplicate_key(r, **key));
            name.assign(**key);  // the view may point into scratch_
          }
          if (auto ok = colon(r); !ok) return ok;
          JsonValue member;
          if (auto ok = value(r, out ? &member : nullptr); !ok) return ok;
          // Members are stored only when building, so a skipped object costs no allocation.
          if (out) object.emplace(std::move(name), std::move(member));
        }
        if (out) *out = JsonValue(std::move(object));
        return {};
      }
    }
    // peek returns only the tokens handled above, so reaching this line means the token table and
    // this switch disagree.
    fatal("unreachable JSON token");
  }

  // An unsigned integer no larger than `max`.
  static Result<std::uint64_t> unsigned_integer(JsonReader& r, std::uint64_t max, std::string_view expected) {
    // A token that is not a number is consumed by invalid_type, so the message can name it, for
    // example "invalid type: string \"x\", expected u8".
    if (r.peek() != JsonToken::number) return std::unexpected(r.invalid_type(expected));
    auto n = number(r);
    if (!n) return std::unexpected(std::move(n.error()));
    // Only a non-negative integer within max passes; for read_u8, 300 becomes "invalid value:
    // integer `300`, expected u8" and -5 "invalid value: integer `-5`, expected u8".
    if (n->kind == Number::Kind::unsigned_integer && n->u <= max) return n->u;
    return std::unexpected(number_mismatch(r, *n, expected));
  }

  // A number that is not of the wanted kind or range: an integer is an
  // invalid value, a float an invalid type.
  static Error number_mismatch(const JsonReader& r, const Number& n, std::string_view expected) {
    // A float is a type mismatch even when it is whole: 1.5 read as u8 gives "invalid type:
    // floating point `1.5`, expected u8".
    if (n.kind == Number::Kind::floating) return r.error(invalid_type_message(describe_number(n), expected));
    return r.error(std::format("invalid value: {}, expected {}", describe_number(n), expected));
  }
};

// --- Positions and errors ----------------------------------------------------

Error JsonReader::error_at(std::size_t offset, std::string_view description) const {
  // An empty text has nothing to point at; its error is where its first
  // character would be.
  std::size_t line = 1;
  std::size_t column = 1;
  if (!text_.empty()) {
    // An offset at or past the end is clamped to the last byte, so an EOF error points at the
    // final character.
    if (offset >= text_.size()) offset = text_.size() - 1;
    // Computed only here, when an error is made, so reading never tracks lines.
    std::size_t line_start = 0;
    const char* const base = text_.data();
    for (const void* hit; (hit = std::memchr(base + line_start, '\n', offset - line_start)) != nullptr;) {
      ++line;
      line_start = static_cast<std::size_t>(static_cast<const char*>(hit) - base) + 1;
    }
    column = offset - line_start + 1;
  }
  return Error{std::format("{} at line {} column {}", description, line, column)};
}

Error JsonReader::eof_error(std::string_view description) const { return error_at(text_.size(), description); }

// Points at the last byte consumed, such as the closing quote of a key or the last digit of a
// number just read.
Error JsonReader::error(std::string_view description) const { return error_at(pos_ == 0 ? 0 : pos_ - 1, description); }

Error JsonReader::invalid_length(std::size_t length, std::string_view expecting) const {
  return error(std::format("invalid length {}, expected {}", length, expecting));
}

// Consumes the found scalar, so the message can describe it and the position points at its last
// byte.
Error JsonReader::invalid_type(std::string_view expecting) {
  using A = JsonReaderAccess;
  std::string found;
  switch (peek()) {
    // At the end of the text the error is an EOF, not a type mismatch.
    case JsonToken::end: return eof_error(kEofValue);
    case JsonToken::invalid: return error_at(pos_, kExpectedValue);
    case JsonToken::null:
      // A broken literal such as "nux" reports its own syntax error instead of a type error.
      if (auto ok = A::literal(*this, "null"); !ok) return std::move(ok.error());
      found = "null";
      break;
    case JsonToken::boolean: {
      auto b = A::boolean(*this);
      if (!b) return std::move(b.error());
      found = *b ? "boolean `true`" : "boolean `false`";
      break;
    }
    case JsonToken::number: {
      auto n = A::number(*this);
      if (!n) return std::move(n.error());
      found = describe_number(*n);
      break;
    }
    case JsonToken::string: {
      auto s = A::string(*this);
      if (!s) return std::move(s.error());
      found = describe_string(*s);
      break;
    }
    case JsonToken::array:
    case JsonToken::object:
      // Reported at the bracket, which counts as read.
      return error_at(pos_, invalid_type_message(peek() == JsonToken::array ? "sequence" : "map", expecting));
  }
  return error(invalid_type_message(found, expecting));
}

JsonToken JsonReader::peek() {
  skip_white_space();
  // The end of the text is a token of its own, so callers can tell EOF apart from an invalid byte.
  if (pos_ >= text_.size()) return JsonToken::end;
  return kTokenOf[static_cast<unsigned char>(text_[pos_])];
}

Result<void> JsonReader::finish() {
  skip_white_space();
  if (pos_ < text_.size()) return std::unexpected(error_at(pos_, kTrailingCharacters));
  return {};
}

// --- Scalars -----------------------------------------------------------------

Result<std::uint64_t> JsonReader::read_u64() {
  // The full 64-bit range, so only negatives, floats and overflow are refused.
  return JsonReaderAccess::unsigned_integer(*this, std::numeric_limits<std::uint64_t>::max(), "u64");
}

Result<std::uint32_t> JsonReader::read_u32() {
  // unsigned_integer has already limited the value to UINT32_MAX, so the cast cannot drop bits;
  // the same holds for the u16 and u8 readers below.
  return JsonReaderAccess::unsigned_integer(*this, std::numeric_limits<std::uint32_t>::max(), "u32")
      .transform([](std::uint64_t u) { return static_cast<std::uint32_t>(u); });
}

Result<std::uint16_t> JsonReader::read_u16() {
  return JsonReaderAccess::unsigned_integer(*this, std::numeric_limits<std::uint16_t>::max(), "u16")
      .transform([](std::uint64_t u) { return static_cast<std::uint16_t>(u); });
}

Result<std::uint8_t> JsonReader::read_u8() {
  return JsonReaderAccess::unsigned_integer(*this, std::numeric_limits<std::uint8_t>::max(), "u8")
      .transform([](std::uint64_t u) { return static_cast<std::uint8_t>(u); });
}

// Refuses a non-number as an invalid type, before any number scan.
Result<std::int64_t> JsonReader::read_i64() {
  if (peek() != JsonToken::number) return std::unexpected(invalid_type("i64"));
  auto n = JsonReaderAccess::number(*this);
  if (!n) return std::unexpected(std::move(n.error()));
  // A negative integer already fits, since the scanner makes signed integers only down to
  // INT64_MIN.
  if (n->kind == Number::Kind::signed_integer) return n->i;
  // Non-negative integers up to INT64_MAX are accepted; 9223372036854775808 becomes "invalid
  // value: integer `9223372036854775808`, expected i64".
  if (n->kind == Number::Kind::unsigned_integer &&
      n->u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return static_cast<std::int64_t>(n->u);
  }
  return std::unexpected(JsonReaderAccess::number_mismatch(*this, *n, "i64"));
}

Result<double> JsonReader::read_f64() {
  if (peek() != JsonToken::number) return std::unexpected(invalid_type("f64"));
  auto n = JsonReaderAccess::number(*this);
  if (!n) return std::unexpected(std::move(n.error()));
  switch (n->kind) {
    // Integers are converted to double, which rounds those above 2^53 to the nearest representable
    // value.
    case Number::Kind::unsigned_integer: return static_cast<double>(n->u);
    case Number::Kind::signed_integer: return static_cast<double>(n->i);
    case Number::Kind::floating: return n->f;
  }
  fatal("unreachable number kind");
}

Result<bool> JsonReader::read_bool() {
  // Only a 't' or 'f' is taken as a boolean; any other token is an invalid type.
  if (peek() != JsonToken::boolean) return std::unexpected(invalid_type("a boolean"));
  return JsonReaderAccess::boolean(*this);
}

Result<void> JsonReader::read_null() {
  // The expected type is named "unit" in the message.
  if (peek() != JsonToken::null) return std::unexpected(invalid_type("unit"));
  return JsonReaderAccess::literal(*this, "null");
}

Result<std::string_view> JsonReader::read_string_view() {
  if (peek() != JsonToken::string) return std::unexpected(invalid_type("a string"));
  return JsonReaderAccess::string(*this);
}

Result<std::string> JsonReader::read_string() {
  // Copies the view, so the result outlives scratch_ and the text.
  return read_string_view().transform([](std::string_view s) { return std::string(s); });
}

namespace {
template <class T>
Result<void> store(Result<T>&& result, T& out) {
  // out is left untouched on failure.
  if (!result) return std::unexpected(std::move(result.error()));
  out = std::move(*result);
  return {};
}
}  // namespace

Result<void> JsonReader::read_u64_into(std::uint64_t& out) { return store(read_u64(), out); }
Result<void> JsonReader::read_u16_into(std::uint16_t& out) { return store(read_u16(), out); }
Result<void> JsonReader::read_u8_into(std::uint8_t& out) { return store(read_u8(), out); }

Result<void> JsonReader::read_i64_into(std::int64_t& out) { return store(read_i64(), out); }
Result<void> JsonReader::read_f64_into(double& out) { return store(read_f64(), out); }
Result<void> JsonReader::read_bool_into(bool& out) { return store(read_bool(), out); }

// Assigns from the view, so out's existing storage can be reused.
Result<void> JsonReader::read_string_into(std::string& out) {
  auto s = read_string_view();
  if (!s) return std::unexpected(std::move(s.error()));
  out.assign(*s);
  return {};
}

// Returns false without consuming anything when the next value is not 'n'; a malformed word such
// as "nil" is an error.
Result<bool> JsonReader::consume_null() {
  if (peek() != JsonToken::null) return false;
  if (auto ok = JsonReaderAccess::literal(*this, "null"); !ok) return std::unexpected(std::move(ok.error()));
  return true;
}

// --- Speculative reading -----------------------------------------------------

bool JsonReader::try_plain_string(std::string_view& out) {
  // White space is skipped even when it returns false; otherwise the position is unchanged on
  // failure.
  skip_white_space();
  std::size_t p = pos_;
  // Only a string with no escape, control byte or byte from 0x80 up matches; anything else is left
  // for the full scanner.
  if (p >= text_.size() || text_[p] != '"') return false;
  const std::size_t begin = ++p;
  while (p < text_.size() && kPlainStringByte[static_cast<unsigned char>(text_[p])]) ++p;
  if (p >= text_.size() || text_[p] != '"') return false;
  out = text_.substr(begin, p - begin);
  // The view points into the text and does not touch scratch_.
  pos_ = p + 1;
  return true;
}

// Declines "-1", "1.5", a leading zero followed by more digits, and values above max, leaving them
// for the full readers and their messages.
bool JsonReader::try_plain_unsigned(std::uint64_t max, std::uint64_t& out) {
  skip_white_space();
  std::size_t p = pos_;
  std::uint64_t value = 0;
  if (!JsonReaderAccess::short_integer_at(text_, p, value) || value > max) return false;
  pos_ = p;
  out = value;
  return true;
}

// Only the prefix is compared: in "trueish" the 4 bytes of "true" are consumed and 'i' is left for
// the caller's next step.
bool JsonReader::try_boolean(bool& out) {
  skip_white_space();
  const std::string_view rest = text_.substr(pos_);
  if (rest.starts_with("true")) {
    out = true;
    pos_ += 4;
  } else if (rest.starts_with("false")) {
    out = false;
    pos_ += 5;
  } else {
    return false;
  }
  return true;
}

// --- Containers --------------------------------------------------------------

Result<void> JsonReader::begin_object(std::string_view expecting) {
  // Any other token is consumed by invalid_type and reported against `expecting`; a '[' is
  // reported at the bracket.
  if (peek() != JsonToken::object) return std::unexpected(invalid_type(expecting));
  return JsonReaderAccess::open(*this);
}

// Unlike next_map_key, it does not look for duplicate keys; on a key it also consumes the colon,
// so the value can be read next.
Result<std::optional<std::string_view>> JsonReader::next_key(bool first) {
  auto key = JsonReaderAccess::member_key(*this, first);
  if (!key || !*key) return key;
  if (auto ok = JsonReaderAccess::colon(*this); !ok) return std::unexpected(std::move(ok.error()));
  return key;
}

// A key already in `seen` fails with "duplicate key" at its closing quote, before the colon is
// read.
Result<std::optional<std::string_view>> JsonReader::next_map_key(bool first, KeySet& seen) {
  auto key = JsonReaderAccess::member_key(*this, first);
  if (!key || !*key) return key;
  if (!seen.emplace(**key).second) return std::unexpected(JsonReaderAccess::duplicate_key(*this, **key));
  if (auto ok = JsonReaderAccess::colon(*this); !ok) return std::unexpected(std::move(ok.error()));
  return key;
}

// The member's index is a bit in a 64-bit mask, so a field table has at most 64 entries.
std::size_t JsonReader::next_field(FieldCursor& cursor) {
  auto opened = JsonReaderAccess::member_open(*this, cursor.first);
  cursor.first = false;
  if (!opened) return fail_field(std::move(opened.error()));
  const std::span<const FieldSpec> fields = cursor.fields;
  // At the closing '}' every required field whose bit is unset fails, the first in table order
  // being reported as "missing field `name`".
  if (!*opened) {
    for (std::size_t k = 0; k < fields.size(); ++k) {
      if (fields[k].required && (cursor.seen & (std::uint64_t{1} << k)) == 0) {
        return fail_field(error(std::format("missing field `{}`", fields[k].name)));
      }
    }
    return kObjectEnd;
  }
  auto key = JsonReaderAccess::string(*this);
  if (!key) return fail_field(std::move(key.error()));
  // Members mostly come in table order, so the search starts at the field
  // after the last one read and usually ends there.
  std::size_t index = fields.size();
  // The search starts at cursor.next and wraps around. With fields a, b, c and a just read, next
  // is 1, so key "b" matches on the first compare.
  for (std::size_t k = 0; k < fields.size(); ++k) {
    const std::size_t candidate = (cursor.next + k) % fields.size();
    if (fields[candidate].name == *key) {
      index = candidate;
      break;
    }
  }
  if (index == fields.size()) {
    return fail_field(error(unknown_name_message("field", *key, FieldNames{fields}, "there are no fields")));
  }
  // next may equal the table size; the modulo in the search wraps it back to 0.
  cursor.next = index + 1;
  const std::uint64_t bit = std::uint64_t{1} << index;
  // A field seen twice is refused, named by its spelling in the table.
  if (cursor.seen & bit) return fail_field(error(std::format("duplicate field `{}`", fields[index].name)));
  cursor.seen |= bit;
  if (auto ok = JsonReaderAccess::colon(*this); !ok) return fail_field(std::move(ok.error()));
  return index;
}

Result<void> JsonReader::begin_array(std::string_view expecting) {
  if (peek() != JsonToken::array) return std::unexpected(invalid_type(expecting));
  return JsonReaderAccess::open(*this);
}

Result<bool> JsonReader::next_element(bool first) {
  skip_white_space();
  // A list with no closing bracket before the end of the text is an EOF error.
  if (pos_ >= text_.size()) return std::unexpected(eof_error(kEofList));
  char c = text_[pos_];
  if (c == ']') {
    ++pos_;
    --depth_;
    return false;
  }
  // Only the separator is checked here. In "[1,]" the ']' after the comma reaches value() and
  // fails with "expected value".
  if (!first) {
    if (c != ',') return std::unexpected(error_at(pos_, kExpectedListSeparator));
    ++pos_;
  }
  return true;
}

// --- Enums -------------------------------------------------------------------

Result<std::size_t> JsonReader::read_enum(std::string_view expecting, std::span<const std::string_view> variants) {
  // Variant names are compared exactly and in order; the first match gives the index.
  if (peek() != JsonToken::string) return std::unexpected(invalid_type(expecting));
  auto name = JsonReaderAccess::string(*this);
  if (!name) return std::unexpected(std::move(name.error()));
  for (std::size_t k = 0; k < variants.size(); ++k) {
    if (variants[k] == *name) return k;
  }
  return std::unexpected(error(unknown_name_message("variant", *name, variants, "there are no variants")));
}

// A unit variant is a bare string; a variant with a value is a one-member object {"name": value}.
// After an object head, the caller must read the value before calling end_variant.
Result<JsonReader::VariantHead> JsonReader::begin_variant(std::string_view expecting,
                                                          std::span<const VariantSpec> variants) {
  using A = JsonReaderAccess;
  auto find = [&](std::string_view name) -> Result<std::size_t> {
    for (std::size_t k = 0; k < variants.size(); ++k) {
      if (variants[k].name == name) return k;
    }
    return std::unexpected(
        error(unknown_name_message("variant", name, VariantNames{variants}, "there are no variants")));
  };
  JsonToken token = peek();
  if (token == JsonToken::string) {
    auto name = A::string(*this);
    if (!name) return std::unexpected(std::move(name.error()));
    auto index = find(*name);
    if (!index) return std::unexpected(std::move(index.error()));
    // A bare string naming a variant that has a value is a type error, "invalid type: unit
    // variant, expected newtype variant".
    if (variants[*index].has_value) {
      return std::unexpected(error(invalid_type_message("unit variant", "newtype variant")));
    }
    return VariantHead{*index, false};
  }
  if (token != JsonToken::object) return std::unexpected(invalid_type(expecting));
  if (auto ok = A::open(*this); !ok) return std::unexpected(std::move(ok.error()));
  auto key = A::member_key(*this, true);
  if (!key) return std::unexpected(std::move(key.error()));
  // {} has no variant name and is reported as "invalid length 0, expected map with a single key".
  if (!*key) return std::unexpected(invalid_length(0, "map with a single key"));
  auto index = find(**key);
  if (!index) return std::unexpected(std::move(index.error()));
  // A unit variant has one spelling, its name as a string.
  if (!variants[*index].has_value) {
    return std::unexpected(error(invalid_type_message("newtype variant", "unit variant")));
  }
  // Consumes the colon, so the reader is positioned at the variant's value.
  if (auto ok = A::colon(*this); !ok) return std::unexpected(std::move(ok.error()));
  return VariantHead{*index, true};
}

Result<void> JsonReader::end_variant(const VariantSpec&, bool object_form) {
  // The string form has nothing left to close.
  if (!object_form) return {};
  // Count any further members (checking their syntax) so the message can say
  // how many there were.
  std::size_t members = 1;
  for (;;) {
    // Further members are checked for syntax and skipped; the last step consumes the '}' and
    // restores the depth.
    auto key = next_key(false);
    if (!key) return std::unexpected(std::move(key.error()));
    if (!*key) break;
    ++members;
    if (auto ok = skip_value(); !ok) return ok;
  }
  // {"a":1,"b":2} gives "invalid length 2, expected map with a single key", reported at the
  // closing '}'.
  if (members != 1) return std::unexpected(invalid_length(members, "map with a single key"));
  return {};
}

// --- Generic values ----------------------------------------------------------

Result<JsonValue> JsonReader::read_value() {
  // Builds the full tree; a failure leaves the position wherever the error was found.
  JsonValue value;
  if (auto ok = JsonReaderAccess::value(*this, &value); !ok) return std::unexpected(std::move(ok.error()));
  return value;
}

// The same scan with out null, so syntax and depth are checked without building anything.
Result<void> JsonReader::skip_value() { return JsonReaderAccess::value(*this, nullptr); }

Result<JsonValue> parse_json(std::string_view text) {
  // The lambda reads exactly one value; read_required_document supplies the reader over the text
  // and handles the document as a whole.
  return read_required_document<JsonValue>(text, [](JsonReader& reader) { return reader.read_value(); });
}

}  // namespace lumivar
