/*
 * Decides whether an event kind passes an event selection, and writes a selection as JSON. The
 * named levels form a ladder from None to All, and each level admits everything the level below it
 * admits. Kinds admits exactly the kinds in its own set. to_json writes a named level as a bare
 * spelling string and a kind set as a {"kinds": [...]} object.
 */
#include "lumivar_core/observation/event_selection.hpp"

namespace lumivar {
namespace {

// True only for the three run-lifecycle tags; the Lifecycle level admits nothing else.
bool is_lifecycle_kind(EventKindTag tag) {
  return tag == EventKindTag::RunStarted || tag == EventKindTag::RunHalted || tag == EventKindTag::RunCrashed;
}

// The per-access kinds that only the finest selections carry.
bool is_read_kind(EventKindTag tag) { return tag == EventKindTag::RegisterRead || tag == EventKindTag::MemoryRead; }

}  // namespace

bool selects(const EventSelection& selection, const EventKind& kind) {
  switch (selection.level) {
    case EventSelectionLevel::None: return false;
    case EventSelectionLevel::Lifecycle: return is_lifecycle_kind(kind.tag);
    // Effects drops the per-access reads and also the step-start and decode markers, so it keeps
    // what Instructions keeps except those two tags.
    case EventSelectionLevel::Effects:
      return !is_read_kind(kind.tag) && kind.tag != EventKindTag::StepStarted &&
             kind.tag != EventKindTag::InstructionDecoded;
    case EventSelectionLevel::Instructions: return !is_read_kind(kind.tag);
    case EventSelectionLevel::All: return true;
    // Only this level looks at the set's contents; an empty set admits nothing.
    case EventSelectionLevel::Kinds: return selection.kinds.contains(kind);
  }
  // Reached only for a level value outside the enumerators, which admits nothing.
  return false;
}

std::string_view event_selection_level_spelling(EventSelectionLevel level) {
  switch (level) {
    case EventSelectionLevel::None: return "none";
    case EventSelectionLevel::Lifecycle: return "lifecycle";
    case EventSelectionLevel::Effects: return "effects";
    case EventSelectionLevel::Instructions: return "instructions";
    case EventSelectionLevel::All: return "all";
    case EventSelectionLevel::Kinds: return "kinds";
  }
  return "none";
}

JsonValue to_json(const EventSelection& selection) {
  // Kinds is the only level that carries data beyond its name, so every other level collapses to
  // its spelling.
  if (selection.level != EventSelectionLevel::Kinds) {
    return std::string(event_selection_level_spelling(selection.level));
  }
  JsonArray kinds;
  kinds.reserve(selection.kinds.size());
  // Entries follow the set's iteration order, which the tests show as run_started, then trap, then
  // the extension entry.
  for (const EventKind& kind : selection.kinds) kinds.push_back(to_json(kind));
  return JsonObject{{"kinds", std::move(kinds)}};
}

}  // namespace lumivar
