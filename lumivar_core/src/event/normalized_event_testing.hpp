/*
 * Builders for two shared test events: minimal_event sets only the members every event needs and
 * leaves each optional one absent; full_event starts from it and fills every member, using both
 * forms of each extensible enumeration. The golden JSON in the event tests is written against
 * these exact values, so a change here changes those vectors. The run ID is a parameter so that
 * tests can vary only that member.
 */
#pragma once
// Events shared by the tests of the evidence records: one with every optional
// member absent and one with every member set.

#include "lumivar_core/event/normalized_event.hpp"

namespace lumivar::testing {

// Only the schema version, arch, machine version, run ID and kind are set; sequence and step keep
// their defaults, which the golden text shows as 0.
inline NormalizedEvent minimal_event(std::string run_id = "r") {
  NormalizedEvent event;
  event.schema_version = SchemaVersion{1, 0, 0};
  event.arch = "chip8";
  event.machine_version = "mv";
  event.run_id = std::move(run_id);
  event.kind = EventKindTag::RunStarted;
  return event;
}

// Starts from the minimal event so the shared members match, then sets every optional member.
inline NormalizedEvent full_event(std::string run_id = "run-1") {
  NormalizedEvent event = minimal_event(std::move(run_id));
  event.sequence = 7;
  event.step = 42;
  event.cycle_or_tick = 42;
  event.frame = 3;
  event.pc = SpaceAddress{"program", 512};
  // The fields are given in the order encoding, bytes, decoded, as the golden text shows:
  // "chip8.opcode", [18,52], "JP 0x234".
  event.instruction = EncodedValue{"chip8.opcode", {0x12, 0x34}, "JP 0x234"};
  event.kind = EventKindTag::BranchTaken;
  // StateLocation takes space, name, address, width_bits in that order; this read has a name and a
  // width but no address.
  event.reads.push_back(StateRead{StateLocation{StateSpaceTag::Register, "v0", std::nullopt, 8}, JsonValue(5)});
  // The write uses an extension space, an address but no name, a null before and true as after, so
  // each of these shows up in the JSON.
  event.writes.push_back(StateWrite{StateLocation{StateSpace::extension_member("chip8.audio"), std::nullopt,
                                                  SpaceAddress{"memory", 16}, std::nullopt},
                                    std::nullopt, JsonValue(true)});
  event.control_flow =
      ControlFlow{ControlFlowKind::Branch, SpaceAddress{"program", 512}, SpaceAddress{"program", 564}, true};
  // The object value's members are inserted as ordinal then input_id; the canonical output sorts
  // them to input_id then ordinal.
  event.io.push_back(IoEvent{"keypad_in", IoDirection::Input, IoChannelTag::Keypad,
                             JsonValue(JsonObject{{"ordinal", JsonValue(1)}, {"input_id", JsonValue("k")}})});
  // TrapInfo takes code, message, fatal in that order.
  event.trap = TrapInfo{"x", "m", false};
  // Two causes: a built-in relation with no evidence, then an extension relation with evidence, so
  // both spellings and null evidence are covered.
  event.causes.push_back(Cause{3, CausalRelationTag::Control, std::nullopt});
  event.causes.push_back(Cause{4, CausalRelation::extension_member("timing"), "e"});
  // Emplaced as "z" before "a" so that the golden text shows the keys written in sorted order.
  event.extensions.emplace("z", JsonValue(1));
  event.extensions.emplace("a", JsonValue(JsonArray{JsonValue(true)}));
  return event;
}

}  // namespace lumivar::testing
