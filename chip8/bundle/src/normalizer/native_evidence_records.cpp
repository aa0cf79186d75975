/*
 * Builds the end-of-run native evidence records (framebuffer, execution summary and coverage) from
 * an emulator's final state. record_kind maps each EndOfRunRecord to its capability name, and
 * end_of_run_record uses that name as both the schema name and the event kind. record_payload
 * reads a fixed set of four emulator values per record. native_evidence_selected tests whether a
 * request asks for a given kind. Out-of-range enum values end in lumivar::fatal.
 */
#include "chip8_bundle/normalizer/native_evidence_records.hpp"

#include <algorithm>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "chip8_bundle/contract/capability_catalog.hpp"
#include "chip8_bundle/contract/machine_contract.hpp"
#include "lumivar_core/error/error.hpp"

namespace chip8::bundle {

namespace {

// The execution summary is schema 2.0.0; every other record is 1.0.0.
lumivar::SchemaVersion record_version(EndOfRunRecord record) {
  return record == EndOfRunRecord::ExecutionSummary ? lumivar::SchemaVersion{2, 0, 0} : lumivar::SchemaVersion{1, 0, 0};
}

// The members are moved in: a brace list would copy them, and the framebuffer
// bytes are thousands of values.
lumivar::JsonValue object_of(std::initializer_list<std::string_view> keys, std::vector<lumivar::JsonValue> values) {
  // Keys and values are paired by position, so values must hold at least as many entries as keys.
  lumivar::JsonObject object;
  std::size_t i = 0;
  for (const std::string_view key : keys) object.emplace(std::string(key), std::move(values[i++]));
  return lumivar::JsonValue(std::move(object));
}

lumivar::JsonValue record_payload(EndOfRunRecord record, const Chip8Emulator& emulator) {
  using lumivar::JsonValue;
  std::vector<JsonValue> values;
  // Each record kind pushes exactly four values, so one reservation covers every case.
  values.reserve(4);
  switch (record) {
    case EndOfRunRecord::Framebuffer:
      // The sizes are cast to std::uint64_t so each is stored as an unsigned JSON integer.
      values.emplace_back(static_cast<std::uint64_t>(kDisplayColumns));
      values.emplace_back(static_cast<std::uint64_t>(kDisplayRows));
      values.emplace_back(static_cast<std::uint64_t>(kPlaneCount));
      values.push_back(lumivar::JsonValue::byte_array(emulator.export_frame()));
      return object_of({"width", "height", "planes", "bytes"}, std::move(values));
    case EndOfRunRecord::ExecutionSummary:
      values.emplace_back(emulator.rom_hash());
      values.emplace_back(emulator.draw_count());
      values.emplace_back(emulator.collision_count());
      values.emplace_back(emulator.input_opcode_count());
      return object_of({"rom_hash", "draw_count", "collision_count", "input_opcode_count"}, std::move(values));
    case EndOfRunRecord::Coverage:
      values.emplace_back(static_cast<std::uint64_t>(emulator.unique_pcs()));
      values.emplace_back(static_cast<std::uint64_t>(emulator.unique_edges()));
      values.emplace_back(static_cast<std::uint64_t>(emulator.memory_written_bytes()));
      values.emplace_back(static_cast<std::uint64_t>(emulator.max_stack_depth()));
      return object_of({"unique_pcs", "unique_edges", "memory_written_bytes", "max_stack_depth"}, std::move(values));
  }
  // Reached only when record holds a value outside the three enumerators. The switch has no
  // default so that a new enumerator without a case can be flagged by the compiler.
  lumivar::fatal("end-of-run record out of range");
}

}  // namespace

std::string_view record_kind(EndOfRunRecord record) {
  switch (record) {
    case EndOfRunRecord::Framebuffer: return kFramebufferCapability;
    case EndOfRunRecord::ExecutionSummary: return kExecutionSummaryCapability;
    case EndOfRunRecord::Coverage: return kCoverageCapability;
  }
  lumivar::fatal("end-of-run record out of range");
}

bool native_evidence_selected(const lumivar::NativeEvidenceRequest& request, std::string_view kind) {
  // A disabled request selects nothing, even when its all flag is set. Otherwise all selects every
  // kind; without it, the kind must match an entry exactly.
  if (!request.enabled) return false;
  return request.all || std::ranges::find(request.kinds, kind) != request.kinds.end();
}

lumivar::NativeEvidenceRecord end_of_run_record(EndOfRunRecord record, const Chip8Emulator& emulator,
                                                std::string_view run_id) {
  // The kind is copied into a std::string once because it is needed twice: as the schema name and
  // as the event kind.
  const std::string kind(record_kind(record));
  lumivar::NativeEvent event{lumivar::SchemaRef{kind, record_version(record)}, kind, record_payload(record, emulator)};
  // The enum's numeric value and the emulator's cycle count are the last two arguments. The run
  // ID, machine ID and version are copied into owned strings.
  return lumivar::native_evidence_record(std::string(run_id), std::string(kMachineId), std::string(kMachineVersion),
                                         std::move(event), static_cast<std::uint64_t>(record), emulator.cycle_count());
}

}  // namespace chip8::bundle
