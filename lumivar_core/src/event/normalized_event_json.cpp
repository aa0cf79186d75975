/*
 * Writes a NormalizedEvent as canonical JSON by appending text to one growing buffer, EventText.
 * Each member key is written as a fixed fragment together with its punctuation, so
 * encode_normalized_event must call the small writers in the byte order of the keys. Plain strings
 * and the common JsonValue kinds are written directly; strings that need escapes and every other
 * JsonValue go through a canonical JsonWriter kept as scratch. While writing, the encoder records
 * the byte range of the run_id member and turns any non-finite float into a failed Result.
 */
#include "lumivar_core/event/normalized_event_json.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>

#include "lumivar_core/encoding/json_writer.hpp"

namespace lumivar {

namespace {

// The event's text is assembled from fixed fragments: every key is written
// together with the punctuation around it (`,"causes":[`), so no key is ever
// escaped or separated at run time. Written through the general JsonWriter,
// member by member, an event took about four times as long, most of it in
// writing keys; a fully observed run writes several events per machine step.
// Strings that need escaping and generic JSON values still go through
// JsonWriter, so their formatting has a single definition.
class EventText {
 public:
  // Sizes the buffer to kInitialCapacity up front with size_ at 0. buffer_.size() is the room in
  // use, not the text length, so the first 1024 bytes of appends never allocate.
  EventText() { extend_to(kInitialCapacity); }

  // A fixed fragment; its size is known at compile time, so the copy is inlined.
  template <std::size_t N>
  void fragment(const char (&text)[N]) {
    // N counts the literal's terminating NUL, so N - 1 drops it: fragment("null") has N = 5 and
    // appends 4 bytes.
    append(text, N - 1);
  }

  void u64(std::uint64_t value) {
    // The largest uint64, 18446744073709551615, has 20 digits, so to_chars always fits in this
    // window and its result never needs an error check.
    reserve(20);
    char* start = buffer_.data() + size_;
    // to_chars returns a pointer just past the last digit, so the distance is the digit count: 512
    // advances size_ by 3.
    size_ += static_cast<std::size_t>(std::to_chars(start, start + 20, value).ptr - start);
  }

  void boolean(bool value) {
    if (value) fragment("true");
    else fragment("false");
  }

  void string(std::string_view text) {
    // Fast path: with no control byte, quote or backslash, the bytes are copied raw between
    // quotes. Bytes of 0x7F and above pass through unchanged, as the test's arch value shows.
    if (std::ranges::none_of(text, needs_escape)) {
      // Two extra bytes for the surrounding quotes.
      reserve(text.size() + 2);
      buffer_[size_++] = '"';
      std::memcpy(buffer_.data() + size_, text.data(), text.size());
      size_ += text.size();
      buffer_[size_++] = '"';
      return;
    }
    // The scratch writer is cleared first so that only this string's escaped text, quotes
    // included, is appended.
    scratch_.clear();
    scratch_.write_string(text);
    append(scratch_.view().data(), scratch_.size());
  }

  void optional_string(const std::optional<std::string>& text) {
    if (text) string(*text);
    else fragment("null");
  }

  // False for a non-finite float.
  [[nodiscard]] bool value(const JsonValue& json) {
    // The four kinds that need no formatting choices are written directly. Signed integers,
    // floats, arrays and objects fall through to the scratch writer.
    if (const auto* u = json.get_if<std::uint64_t>()) {
      u64(*u);
      return true;
    }
    if (const auto* text = json.get_if<std::string>()) {
      string(*text);
      return true;
    }
    if (json.is_null()) {
      fragment("null");
      return true;
    }
    if (const bool* b = json.get_if<bool>()) {
      boolean(*b);
      return true;
    }
    // write_value returns false for a non-finite float anywhere in the value, including one nested
    // in an array. Nothing is appended then, and the caller abandons the whole event.
    scratch_.clear();
    if (!scratch_.write_value(json)) return false;
    append(scratch_.view().data(), scratch_.size());
    return true;
  }

  // An absent optional value is JSON null and cannot fail.
  [[nodiscard]] bool optional_value(const std::optional<JsonValue>& json) {
    if (!json) {
      fragment("null");
      return true;
    }
    return value(*json);
  }

  // The number of bytes written so far; encode_normalized_event reads it to mark where the run_id
  // member starts and ends.
  [[nodiscard]] std::size_t size() const { return size_; }

  // Trims the unwritten tail and moves the buffer out, which leaves EventText empty. Call it once,
  // after the last fragment.
  [[nodiscard]] std::string take() {
    buffer_.resize(size_);
    return std::move(buffer_);
  }

 private:
  // Enough for a typical fully observed step event in one allocation.
  static constexpr std::size_t kInitialCapacity = 1024;

  // Exactly the bytes a JSON string cannot hold raw: control bytes below 0x20, the quote and the
  // backslash. Anything else takes the fast path in string().
  static bool needs_escape(char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == '"' || byte == '\\';
  }

  // size_ never exceeds buffer_.size(), so the subtraction is the spare room and cannot wrap.
  void reserve(std::size_t n) {
    if (buffer_.size() - size_ < n) [[unlikely]]
      grow(n);
  }
  // Every write of known length goes through here: room is made first, then size_ is advanced past
  // the copied bytes.
  void append(const char* data, std::size_t n) {
    reserve(n);
    std::memcpy(buffer_.data() + size_, data, n);
    size_ += n;
  }
  // The buffer at least doubles, or grows to exactly what is needed if that is more. With 1024
  // bytes, size_ 1020 and n 20, it grows to max(1040, 2048) = 2048.
  [[gnu::noinline]] void grow(std::size_t n) { extend_to(std::max(size_ + n, 2 * buffer_.size())); }

  // Makes room for `size` bytes without clearing them first: every byte up to
  // size_ is written before it is read, and take() cuts the rest off.
  void extend_to(std::size_t size) {
#if defined(__cpp_lib_string_resize_and_overwrite)
    // The callback returns n, so every new byte is kept without being written. The bytes past
    // size_ stay indeterminate until append fills them.
    buffer_.resize_and_overwrite(size, [](char*, std::size_t n) { return n; });
#else
    // Without resize_and_overwrite, resize zero-fills the new bytes; the result is the same, only
    // slower.
    buffer_.resize(size);
#endif
  }

  // Bytes from size_ up to buffer_.size() are room that has not been written yet.
  std::string buffer_;  // capacity in use is buffer_.size(); text is [0, size_)
  std::size_t size_ = 0;
  // Canonical style sorts object members, so a JsonObject built as {"b":1,"a":2} is written as
  // {"a":2,"b":1}, as the escaping test checks.
  JsonWriter scratch_{JsonStyle::canonical};
};

// Each writer below emits one JSON value; member keys are listed in byte order.

template <class Tag, Tag ExtensionTag>
void write_extensible(EventText& out, const ExtensibleEnum<Tag, ExtensionTag>& value) {
  // An extension value is written as a one-member object, {"extension":"chip8.audio"}; a built-in
  // tag is written as its spelling string.
  if (value.is_extension()) {
    out.fragment(R"({"extension":)");
    out.string(value.extension);
    out.fragment("}");
  } else {
    out.string(spelling(value.tag));
  }
}

// Uses the same two forms as write_extensible, but takes the built-in spelling from
// event_kind_spelling instead of spelling.
void write_event_kind(EventText& out, const EventKind& kind) {
  if (kind.is_extension()) {
    out.fragment(R"({"extension":)");
    out.string(kind.extension);
    out.fragment("}");
  } else {
    out.string(event_kind_spelling(kind.tag));
  }
}

// An absent address is null; otherwise it is {"space":...,"value":n} with the value as a decimal
// number.
void write_address(EventText& out, const std::optional<SpaceAddress>& address) {
  if (!address) {
    out.fragment("null");
    return;
  }
  out.fragment(R"({"space":)");
  out.string(address->space);
  out.fragment(R"(,"value":)");
  out.u64(address->value);
  out.fragment("}");
}

// The bytes are written as decimal numbers in their stored order: {0x12, 0x34} becomes [18,52].
void write_encoded_value(EventText& out, const std::optional<EncodedValue>& value) {
  if (!value) {
    out.fragment("null");
    return;
  }
  out.fragment(R"({"bytes":[)");
  // A comma goes before every element but the first, so an empty byte list is written as [].
  for (std::size_t i = 0; i < value->bytes.size(); ++i) {
    if (i != 0) out.fragment(",");
    out.u64(value->bytes[i]);
  }
  out.fragment(R"(],"decoded":)");
  out.optional_string(value->decoded);
  out.fragment(R"(,"encoding":)");
  out.string(value->encoding);
  out.fragment("}");
}

// The keys address, name, space and width_bits are in byte order. A missing width is null, not 0.
void write_location(EventText& out, const StateLocation& location) {
  out.fragment(R"({"address":)");
  write_address(out, location.address);
  out.fragment(R"(,"name":)");
  out.optional_string(location.name);
  out.fragment(R"(,"space":)");
  write_extensible(out, location.space);
  out.fragment(R"(,"width_bits":)");
  if (location.width_bits) out.u64(*location.width_bits);
  else out.fragment("null");
  out.fragment("}");
}

// A failure from the value leaves a half-written object in the buffer. That does no harm, because
// the caller discards the text once ok is false.
[[nodiscard]] bool write_read(EventText& out, const StateRead& read) {
  out.fragment(R"({"location":)");
  write_location(out, read.location);
  out.fragment(R"(,"value":)");
  if (!out.optional_value(read.value)) return false;
  out.fragment("}");
  return true;
}

// "after" comes before "before" because the keys are in byte order, not in the order the values
// arise.
[[nodiscard]] bool write_write(EventText& out, const StateWrite& write) {
  out.fragment(R"({"after":)");
  if (!out.optional_value(write.after)) return false;
  out.fragment(R"(,"before":)");
  if (!out.optional_value(write.before)) return false;
  out.fragment(R"(,"location":)");
  write_location(out, write.location);
  out.fragment("}");
  return true;
}

// Keys from, kind, taken, to; both addresses may be null inside a present control-flow object.
void write_control_flow(EventText& out, const std::optional<ControlFlow>& flow) {
  if (!flow) {
    out.fragment("null");
    return;
  }
  out.fragment(R"({"from":)");
  write_address(out, flow->from);
  out.fragment(R"(,"kind":)");
  out.string(spelling(flow->kind));
  out.fragment(R"(,"taken":)");
  out.boolean(flow->taken);
  out.fragment(R"(,"to":)");
  write_address(out, flow->to);
  out.fragment("}");
}

// The io value is a required JsonValue written through value(), so a non-finite float in it fails
// the event.
[[nodiscard]] bool write_io(EventText& out, const IoEvent& io) {
  out.fragment(R"({"channel":)");
  write_extensible(out, io.channel);
  out.fragment(R"(,"direction":)");
  out.string(spelling(io.direction));
  out.fragment(R"(,"port":)");
  out.string(io.port);
  out.fragment(R"(,"value":)");
  if (!out.value(io.value)) return false;
  out.fragment("}");
  return true;
}

// Keys code, fatal, message; both strings are required and go through the escaping check.
void write_trap(EventText& out, const std::optional<TrapInfo>& trap) {
  if (!trap) {
    out.fragment("null");
    return;
  }
  out.fragment(R"({"code":)");
  out.string(trap->code);
  out.fragment(R"(,"fatal":)");
  out.boolean(trap->fatal);
  out.fragment(R"(,"message":)");
  out.string(trap->message);
  out.fragment("}");
}

// The evidence may be null; source_sequence is always a number.
void write_cause(EventText& out, const Cause& cause) {
  out.fragment(R"({"evidence":)");
  out.optional_string(cause.evidence);
  out.fragment(R"(,"relation":)");
  write_extensible(out, cause.relation);
  out.fragment(R"(,"source_sequence":)");
  out.u64(cause.source_sequence);
  out.fragment("}");
}

// Used for cycle_or_tick and frame, which are null when absent and never 0 by default.
void write_optional_u64(EventText& out, const std::optional<std::uint64_t>& value) {
  if (value) out.u64(*value);
  else out.fragment("null");
}

// Writes a list with `write_one` per element; false as soon as one fails.
template <class T, class F>
[[nodiscard]] bool write_list(EventText& out, const std::vector<T>& list, F write_one) {
  // An empty list is written as []. The first failing element stops the loop and leaves the
  // closing bracket unwritten.
  out.fragment("[");
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i != 0) out.fragment(",");
    if (!write_one(out, list[i])) return false;
  }
  out.fragment("]");
  return true;
}

}  // namespace

// Builds the whole object in one pass, member by member in byte order of the keys. The ok flag
// gathers failures from the parts that can hold arbitrary JsonValues.
Result<CanonicalEventJson> encode_normalized_event(const NormalizedEvent& event) {
  EventText out;
  bool ok = true;
  out.fragment(R"({"arch":)");
  out.string(event.arch);
  out.fragment(R"(,"causes":)");
  // Causes cannot fail, so this lambda only adapts write_cause to the bool that write_list
  // expects.
  ok = ok && write_list(out, event.causes, [](EventText& o, const Cause& c) {
         write_cause(o, c);
         return true;
       });
  out.fragment(R"(,"control_flow":)");
  write_control_flow(out, event.control_flow);
  out.fragment(R"(,"cycle_or_tick":)");
  write_optional_u64(out, event.cycle_or_tick);
  // Extension names are written in the container's iteration order. The golden vector emplaces "z"
  // before "a" and expects "a" first, so that order is by key.
  out.fragment(R"(,"extensions":{)");
  bool first = true;
  for (const auto& [name, value] : event.extensions) {
    if (!first) out.fragment(",");
    first = false;
    out.string(name);
    out.fragment(":");
    // Once ok is false, the && skips writing any further value. The text then stops being valid
    // JSON, but it is never returned.
    ok = ok && out.value(value);
  }
  out.fragment(R"(},"frame":)");
  write_optional_u64(out, event.frame);
  out.fragment(R"(,"instruction":)");
  write_encoded_value(out, event.instruction);
  out.fragment(R"(,"io":)");
  ok = ok && write_list(out, event.io, write_io);
  out.fragment(R"(,"kind":)");
  write_event_kind(out, event.kind);
  out.fragment(R"(,"machine_version":)");
  out.string(event.machine_version);
  out.fragment(R"(,"pc":)");
  write_address(out, event.pc);
  out.fragment(R"(,"reads":)");
  ok = ok && write_list(out, event.reads, write_read);
  // begin is taken before the comma, so the range covers ,"run_id":"..." in full. In the minimal
  // event, ,"run_id":"r" is 13 bytes, so end - begin = 13.
  ByteRange run_id;
  run_id.begin = out.size();
  out.fragment(R"(,"run_id":)");
  out.string(event.run_id);
  run_id.end = out.size();
  // The nested version object keeps its keys major, minor, patch in byte order.
  out.fragment(R"(,"schema_version":{"major":)");
  out.u64(event.schema_version.major);
  out.fragment(R"(,"minor":)");
  out.u64(event.schema_version.minor);
  out.fragment(R"(,"patch":)");
  out.u64(event.schema_version.patch);
  out.fragment(R"(},"sequence":)");
  out.u64(event.sequence);
  out.fragment(R"(,"step":)");
  out.u64(event.step);
  out.fragment(R"(,"trap":)");
  write_trap(out, event.trap);
  out.fragment(R"(,"writes":)");
  ok = ok && write_list(out, event.writes, write_write);
  out.fragment("}");
  // A single message covers every failure, because the only way any part can fail is a non-finite
  // float.
  if (!ok) return fail(std::string(kNonFiniteCanonicalJsonMessage));
  // run_id is a member of the result, so the recorded byte range is returned together with the
  // text it refers to.
  return CanonicalEventJson{out.take(), run_id};
}

}  // namespace lumivar
