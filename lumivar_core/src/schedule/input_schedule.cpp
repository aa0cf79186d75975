/*
 * Checks input schedules, resolves them against an input catalog into entries sorted by ordinal,
 * and writes them as JSON. check_input_schedule finds the first repeated ordinal once, then walks
 * the entries by position so that the earliest failure is the one reported. resolve_input_schedule
 * runs that check and the catalog check, then matches each entry to its declaration. Only after
 * that does it reorder: it copies the entries when they are already ascending, and otherwise sorts
 * (ordinal, index) pairs.
 */
#include "lumivar_core/schedule/input_schedule.hpp"

#include <algorithm>
#include <format>
#include <utility>
#include <vector>

#include "lumivar_core/configuration/contract_forms.hpp"

namespace lumivar {
namespace {

// Entries are written in the order given, not by ordinal, so reading this JSON back keeps that
// order.
JsonValue schedule_json(const SchemaRef& schema, const std::vector<ScheduledInput>& entries) {
  JsonArray array;
  array.reserve(entries.size());
  for (const ScheduledInput& entry : entries) array.push_back(to_json(entry));
  JsonObject object;
  object.emplace("schema", to_json(schema));
  object.emplace("entries", std::move(array));
  return JsonValue(std::move(object));
}

// The index of the first entry whose ordinal an earlier entry already has, or
// entries.size() when all ordinals are distinct. Schedules are nearly always
// written in ordinal order, which is checked in one pass without allocating.
std::size_t first_repeated_ordinal(const std::vector<ScheduledInput>& entries) {
  // The comparison is strict, so equal neighbours end the scan just as descending ones do:
  // ordinals 4, 4 go to the sorting path, where the repeat is found.
  bool ascending = true;
  for (std::size_t i = 1; i < entries.size() && ascending; ++i) {
    ascending = entries[i - 1].ordinal < entries[i].ordinal;
  }
  // Also reached for zero or one entry, where the returned size means no repeat.
  if (ascending) return entries.size();
  // (ordinal, index) pairs sorted: every pair equal in ordinal to its
  // predecessor is a repeat, and the smallest such index is the first one.
  std::vector<std::pair<std::uint64_t, std::size_t>> order;
  order.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) order.emplace_back(entries[i].ordinal, i);
  // For ordinals 5, 2, 5 the sorted pairs are (2,1), (5,0), (5,2), so index 2, the later 5, is
  // reported.
  std::ranges::sort(order);
  std::size_t first = entries.size();
  for (std::size_t k = 1; k < order.size(); ++k) {
    // The minimum spans groups because the pairs are ordered by ordinal, not position: for 9, 1,
    // 1, 9 the repeats are at indices 2 and 3, and 2 is returned.
    if (order[k].first == order[k - 1].first) first = std::min(first, order[k].second);
  }
  return first;
}

}  // namespace

SchemaRef input_schedule_schema() { return SchemaRef{"lumivar.input_schedule", {1, 0, 0}}; }

InputSchedule empty_input_schedule() { return InputSchedule{input_schedule_schema(), {}}; }

JsonValue to_json(const ScheduledInput& entry) {
  JsonObject object;
  object.emplace("ordinal", entry.ordinal);
  object.emplace("coordinate", to_json(entry.coordinate));
  object.emplace("input_id", entry.input_id);
  object.emplace("payload", to_json(entry.payload));
  return JsonValue(std::move(object));
}

JsonValue to_json(const InputSchedule& schedule) { return schedule_json(schedule.schema, schedule.entries); }

// Per entry the order is repeat, payload, coordinate. A bad payload at index 0 is reported before
// a repeat at index 1, but a repeat at index 1 wins over a bad payload in that same entry.
Result<void> check_input_schedule(const InputSchedule& schedule) {
  const SchemaRef expected = input_schedule_schema();
  if (schedule.schema != expected) {
    return unsupported_schema_failure("input schedule", schema_id_and_version(schedule.schema),
                                      schema_id_and_version(expected));
  }
  const std::size_t repeated = first_repeated_ordinal(schedule.entries);
  for (std::size_t i = 0; i < schedule.entries.size(); ++i) {
    const ScheduledInput& entry = schedule.entries[i];
    if (i == repeated) return fail(std::format("input schedule repeats ordinal {}", entry.ordinal));
    if (auto checked = check_input_payload(entry.payload); !checked) return checked;
    if (auto checked = check_input_coordinate(entry.coordinate); !checked) return checked;
  }
  return {};
}

// Coordinates are not checked here, and the ordering of all entries is checked before any payload.
Result<void> check_resolved_input_schedule(const ResolvedInputSchedule& schedule) {
  const SchemaRef expected = input_schedule_schema();
  if (schedule.schema != expected) {
    return unsupported_schema_failure("resolved input schedule", schema_id_and_version(schedule.schema),
                                      schema_id_and_version(expected));
  }
  for (std::size_t i = 1; i < schedule.entries.size(); ++i) {
    if (schedule.entries[i - 1].ordinal >= schedule.entries[i].ordinal) {
      return fail("resolved input schedule must be sorted by unique ordinal");
    }
  }
  for (const ScheduledInput& entry : schedule.entries) {
    if (auto checked = check_input_payload(entry.payload); !checked) return checked;
  }
  return {};
}

// A failing schedule is reported even when the catalog is also broken. Entry failures come in
// schedule position order, not ordinal order.
Result<ResolvedInputSchedule> resolve_input_schedule(const InputSchedule& schedule, const InputCatalog& catalog) {
  if (auto checked = check_input_schedule(schedule); !checked) return std::unexpected(checked.error());
  if (auto checked = check_input_catalog(catalog); !checked) return std::unexpected(checked.error());
  for (const ScheduledInput& entry : schedule.entries) {
    const InputDeclaration* declaration = catalog.find(entry.input_id);
    if (declaration == nullptr) {
      return fail(std::format("input schedule references undeclared input {}", entry.input_id));
    }
    if (!declaration->delivery_modes.scheduled) {
      return fail(std::format("input {} does not advertise scheduled delivery", entry.input_id));
    }
    if (auto matched = match_coordinate(entry.coordinate, declaration->coordinate_policy); !matched) {
      return std::unexpected(matched.error());
    }
    // SchemaRef equality includes the version: test.key 2.0.0 against a declared test.key 1.0.0
    // fails.
    if (entry.payload.schema != declaration->payload_schema) {
      return fail(std::format("input {} payload schema {} does not match declared schema {}", entry.input_id,
                              schema_id_and_version(entry.payload.schema),
                              schema_id_and_version(declaration->payload_schema)));
    }
    if (auto checked = check_input_payload(entry.payload); !checked) return std::unexpected(checked.error());
  }
  // Ordinals are unique by the schedule check, so the order is total and the
  // entries can be copied straight into it: schedules are nearly always in
  // ordinal order already, and otherwise only (ordinal, index) pairs are
  // sorted instead of whole entries.
  if (std::ranges::is_sorted(schedule.entries, std::less<>{}, &ScheduledInput::ordinal)) {
    // An empty schedule takes this path, because an empty range counts as sorted.
    return ResolvedInputSchedule{schedule.schema, schedule.entries};
  }
  std::vector<std::pair<std::uint64_t, std::size_t>> order;
  order.reserve(schedule.entries.size());
  for (std::size_t i = 0; i < schedule.entries.size(); ++i) order.emplace_back(schedule.entries[i].ordinal, i);
  std::ranges::sort(order);
  ResolvedInputSchedule resolved{schedule.schema, {}};
  resolved.entries.reserve(order.size());
  // For ordinals 5, 2, 9 the pairs sort to (2,1), (5,0), (9,2), so entries 1, 0 and 2 are copied
  // in that order.
  for (const auto& [ordinal, index] : order) resolved.entries.push_back(schedule.entries[index]);
  return resolved;
}

}  // namespace lumivar
