/*
 * Converts event kind tags to and from their fixed spellings, and converts whole event kinds to
 * and from two outside forms. The JSON form is externally tagged: a plain string for a fixed kind,
 * or {"extension": text} for an extension. The flat text form writes an extension as "extension:"
 * followed by its text. Both tables are indexed by the tag's numeric value and end with the
 * extension variant, so their order has to follow EventKindTag.
 */
#include "lumivar_core/event/event_kind.hpp"

#include <array>

namespace lumivar {
namespace {

// Entry i is the spelling of tag i. The last entry, "extension", names only the JSON variant and
// is never accepted as a fixed spelling.
constexpr std::array<std::string_view, kEventKindTagCount> kSpellings = {
    "run_started",
    "step_started",
    "instruction_decoded",
    "register_read",
    "register_write",
    "memory_read",
    "memory_write",
    "stack_changed",
    "branch_taken",
    "call",
    "return",
    "interrupt",
    "trap",
    "display_write",
    "input_applied",
    "input_sampled",
    "sound_emitted",
    "timer_changed",
    "frame_completed",
    "snapshot_captured",
    "run_halted",
    "run_crashed",
    "extension",
};

// The externally tagged form: 22 unit variants, then the extension with its text.
constexpr std::array<VariantSpec, kEventKindTagCount> kVariants = [] {
  // Every variant starts out as a unit variant; only the last one, the extension, carries a value.
  std::array<VariantSpec, kEventKindTagCount> variants{};
  for (std::size_t i = 0; i < kEventKindTagCount; ++i) variants[i] = VariantSpec{kSpellings[i], false};
  variants[kEventKindTagCount - 1].has_value = true;
  return variants;
}();

constexpr std::string_view kExtensionTextPrefix = "extension:";

}  // namespace

std::string_view event_kind_spelling(EventKindTag tag) { return kSpellings[static_cast<std::size_t>(tag)]; }

std::optional<EventKindTag> fixed_event_kind_from_spelling(std::string_view spelling) {
  // The loop stops one short of the end, so "extension" returns nullopt. Matching is exact and
  // case-sensitive.
  for (std::size_t i = 0; i + 1 < kEventKindTagCount; ++i) {
    if (kSpellings[i] == spelling) return static_cast<EventKindTag>(i);
  }
  return std::nullopt;
}

JsonValue to_json(const EventKind& kind) {
  // Extensions become a one-member object and every other kind becomes a bare string.
  if (kind.is_extension()) return JsonObject{{"extension", kind.extension}};
  return std::string(event_kind_spelling(kind.tag));
}

Result<EventKind> read_event_kind(JsonReader& reader) {
  EventKind kind;
  // read_variant matches the input against kVariants by name and passes the matched index to the
  // lambda. Only for the extension does the lambda go on to read the string value into kind.
  auto read = reader.read_variant("enum EventKind", kVariants, [&](std::size_t index) -> Result<void> {
    kind.tag = static_cast<EventKindTag>(index);
    if (kind.is_extension()) return reader.read_string_into(kind.extension);
    return {};
  });
  // Errors from read_variant and from the string read are passed on unchanged.
  if (!read) return std::unexpected(std::move(read.error()));
  return kind;
}

std::string event_kind_text(const EventKind& kind) {
  if (kind.is_extension()) return std::string(kExtensionTextPrefix) + kind.extension;
  return std::string(event_kind_spelling(kind.tag));
}

std::optional<EventKind> parse_event_kind_text(std::string_view text) {
  // The prefix is checked first and is case-sensitive. Any text after it, including none at all,
  // becomes the extension's text, so "extension:" gives an extension with empty text.
  if (text.starts_with(kExtensionTextPrefix)) {
    return EventKind::extension_kind(std::string(text.substr(kExtensionTextPrefix.size())));
  }
  if (auto fixed = fixed_event_kind_from_spelling(text)) return EventKind(*fixed);
  return std::nullopt;
}

}  // namespace lumivar
