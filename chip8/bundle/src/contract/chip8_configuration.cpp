/*
 * Turns a prepared machine configuration map into a Chip8MachineConfiguration, and maps a
 * parameter map to one of the quirk presets in kQuirkPresets. parse_chip8_configuration checks
 * quirks, cycles_per_frame and machine_seed in that order. It then hands the quirks value to
 * parse_quirks_preset in a one-entry map, so both paths share the preset lookup and its error
 * messages.
 */
#include "chip8_bundle/contract/chip8_configuration.hpp"

#include <format>
#include <limits>

#include "lumivar_core/error/message.hpp"

namespace chip8::bundle {
namespace {

using lumivar::fail;
using lumivar::StructuredMap;
using lumivar::StructuredValue;

// Pointer to the member's value inside map, or null when the key is absent; it stays valid only
// while map is unchanged.
const StructuredValue* member(const StructuredMap& map, std::string_view key) {
  const auto found = map.find(key);
  return found == map.end() ? nullptr : &found->second;
}

}  // namespace

lumivar::Result<QuirkPreset> parse_quirks_preset(const StructuredMap& parameters) {
  // Every key is checked before quirks is read, so a map with a valid quirks entry plus any other
  // key is still refused.
  for (const auto& [key, value] : parameters) {
    if (key != "quirks") return fail(std::format("unknown CHIP-8 machine parameter {}", lumivar::quoted(key)));
  }
  const StructuredValue* quirks = member(parameters, "quirks");
  if (quirks == nullptr) {
    return QuirkPreset{kDefaultQuirkPreset, *find_quirk_preset(kDefaultQuirkPreset)};
  }
  const auto* name = quirks->get_if<std::string>();
  if (name == nullptr) return fail("CHIP-8 machine parameter \"quirks\" must be a string");
  // Matching is exact and case-sensitive: "CHIP8" finds no preset.
  for (const QuirkPreset& preset : kQuirkPresets) {
    if (preset.name == *name) return preset;
  }
  return fail(std::format("unknown CHIP-8 quirks preset {}; expected chip8, chip48, vip, schip, or xochip",
                          lumivar::quoted(*name)));
}

lumivar::Result<Chip8MachineConfiguration> parse_chip8_configuration(const StructuredValue& value) {
  const auto* map = value.get_if<StructuredMap>();
  if (map == nullptr) return fail("CHIP-8 machine configuration must be a map");

  const StructuredValue* quirks = member(*map, "quirks");
  if (quirks == nullptr || !quirks->is<std::string>()) {
    return fail("CHIP-8 configuration field \"quirks\" must be text");
  }

  // Zero passes here; the configuration schema's range refuses it earlier.
  const StructuredValue* cycles = member(*map, "cycles_per_frame");
  std::uint32_t cycles_per_frame = 0;
  bool cycles_ok = false;
  if (cycles != nullptr) {
    // Either integer kind is accepted. Unsigned 4294967295 fits and 4294967296 does not; signed 5
    // gives 5 and signed -1 fails; a float fails both branches.
    if (const auto* u = cycles->get_if<std::uint64_t>(); u != nullptr && *u <= 0xFFFFFFFFu) {
      cycles_per_frame = static_cast<std::uint32_t>(*u);
      cycles_ok = true;
    } else if (const auto* s = cycles->get_if<std::int64_t>(); s != nullptr && *s >= 0 && *s <= 0xFFFFFFFF) {
      cycles_per_frame = static_cast<std::uint32_t>(*s);
      cycles_ok = true;
    }
  }
  if (!cycles_ok) return fail("CHIP-8 configuration field \"cycles_per_frame\" must be a positive u32");

  const StructuredValue* seed = member(*map, "machine_seed");
  std::uint64_t machine_seed = 0;
  // Any unsigned value is kept, including 2^63; the configuration schema's domain for this field
  // ends at 2^63-1.
  if (seed != nullptr && seed->is<std::uint64_t>()) {
    machine_seed = seed->as<std::uint64_t>();
  } else if (seed != nullptr && seed->is<std::int64_t>()) {
    if (seed->as<std::int64_t>() < 0) return fail("CHIP-8 machine_seed must be non-negative");
    machine_seed = static_cast<std::uint64_t>(seed->as<std::int64_t>());
  } else {
    return fail("CHIP-8 configuration field \"machine_seed\" must be an integer");
  }

  // The one-entry map always passes parse_quirks_preset's unknown-parameter check, so only the
  // name lookup can fail here, and its error is returned unchanged.
  StructuredMap parameters;
  parameters.emplace("quirks", *quirks);
  auto preset = parse_quirks_preset(parameters);
  if (!preset) return std::unexpected(preset.error());
  return Chip8MachineConfiguration{std::string(preset->name), preset->flags, cycles_per_frame, machine_seed};
}

}  // namespace chip8::bundle
