/*
 * Reads a PreparedRunIdentity from JSON by descending through one reader function per part. Each
 * function hands the JsonReader a fixed field table and fills the matching member from the field
 * index the callback receives. Every nested call shares the one reader, so each callback must
 * consume exactly the value it was handed before it returns. Any error stops the walk and travels
 * unchanged up to read_prepared_run_identity. Nothing here compares parts with each other or with
 * the stored canonical bytes.
 */
#include "lumivar_core/run_identity/prepared_run_identity_json.hpp"

#include <array>
#include <string>
#include <utility>

#include "lumivar_core/configuration/configuration_json.hpp"
#include "lumivar_core/json/record_readers.hpp"
#include "lumivar_core/schedule/input_schedule_json.hpp"

namespace lumivar {
namespace {

// Moves a successful read into out. On failure it passes the error on and leaves out untouched.
// The error is moved out of value, so value must not be used afterwards.
template <class T>
Result<void> store(Result<T> value, T& out) {
  if (!value) return std::unexpected(std::move(value.error()));
  out = std::move(*value);
  return {};
}

Result<void> read_encoding_into(JsonReader& reader, ArtifactEncoding& encoding) {
  // The callback gets the position in this table: 0 is raw_bytes, which reads nothing more, and 1
  // is extension, whose string is read next.
  static constexpr VariantSpec kVariants[] = {{"raw_bytes", false}, {"extension", true}};
  return reader.read_variant("enum ArtifactEncoding", kVariants, [&](std::size_t index) -> Result<void> {
    if (index == 0) {
      // An empty extension is what marks raw_bytes, so clearing it keeps an older extension from
      // surviving in a reused encoding.
      encoding.extension.reset();
      return {};
    }
    // emplace engages the optional before the string is read, so a failed read leaves it holding
    // an empty string; the error still ends the whole read.
    return store(reader.read_string(), encoding.extension.emplace());
  });
}

Result<void> read_artifact_into(JsonReader& reader, PreparedArtifactIdentity& artifact) {
  // Field indices follow this table's order, so the switch cases must stay aligned with it;
  // default covers index 2.
  static constexpr FieldSpec kFields[] = {{"schema"}, {"encoding"}, {"canonical_value"}};
  return reader.read_object("struct PreparedArtifactIdentity", kFields, [&](std::size_t field) -> Result<void> {
    switch (field) {
      case 0: return read_schema_ref_into(reader, artifact.schema);
      case 1: return read_encoding_into(reader, artifact.encoding);
      // The byte string arrives as a JSON array of integers, one per byte.
      default: return store(read_byte_string(reader), artifact.canonical_value);
    }
  });
}

Result<void> read_machine_into(JsonReader& reader, MachineIdentity& machine) {
  static constexpr FieldSpec kFields[] = {
      {"machine_id"}, {"bundle_version"}, {"machine_version"}, {"emulator_version"}, {"contract_schema"}};
  return reader.read_object("struct MachineIdentity", kFields, [&](std::size_t field) -> Result<void> {
    switch (field) {
      case 0: return reader.read_string_into(machine.machine_id);
      case 1: return reader.read_string_into(machine.bundle_version);
      case 2: return reader.read_string_into(machine.machine_version);
      case 3: return reader.read_string_into(machine.emulator_version);
      // default is index 4, contract_schema; indices 0 to 3 are the four version and ID strings in
      // table order.
      default: return read_schema_ref_into(reader, machine.contract_schema);
    }
  });
}

Result<void> read_configuration_into(JsonReader& reader, PreparedConfiguration& configuration) {
  static constexpr FieldSpec kFields[] = {{"schema"}, {"value"}, {"canonical_bytes"}};
  return reader.read_object("struct PreparedConfiguration", kFields, [&](std::size_t field) -> Result<void> {
    switch (field) {
      case 0: return read_schema_ref_into(reader, configuration.schema);
      // The configuration's canonical_bytes below are taken as stored and not recomputed from this
      // value.
      case 1: return read_structured_value_into(reader, configuration.value);
      default: return store(read_byte_string(reader), configuration.canonical_bytes);
    }
  });
}

Result<void> read_schedule_into(JsonReader& reader, ResolvedInputSchedule& schedule) {
  static constexpr FieldSpec kFields[] = {{"schema"}, {"entries"}};
  return reader.read_object("struct ResolvedInputSchedule", kFields, [&](std::size_t field) -> Result<void> {
    if (field == 0) return read_schema_ref_into(reader, schedule.schema);
    // Only index 1 reaches here. Entries are appended, so the result holds exactly the document's
    // entries only if schedule starts empty. Only the error of the returned count is used.
    auto count = reader.read_array("a sequence", [&](std::size_t) -> Result<void> {
      // emplace_back adds a default entry before the read; a failed read leaves that entry in
      // place, but its error ends the read.
      return store(read_scheduled_input(reader), schedule.entries.emplace_back());
    });
    if (!count) return std::unexpected(std::move(count.error()));
    return {};
  });
}

Result<void> read_boundary_into(JsonReader& reader, CoordinateBoundary& boundary) {
  // A name's position becomes the enum value through the static_cast below, so this order must
  // match CoordinateBoundary's enumerator values; for example "cycle" reads as 2.
  static constexpr std::array<std::string_view, 5> kBoundaries = {"frame_start", "step", "cycle", "tick",
                                                                  "bundle_defined"};
  auto index = reader.read_enum("enum CoordinateBoundary", kBoundaries);
  if (!index) return std::unexpected(std::move(index.error()));
  boundary = static_cast<CoordinateBoundary>(*index);
  return {};
}

Result<void> read_policy_into(JsonReader& reader, CoordinatePolicy& policy) {
  static constexpr FieldSpec kFields[] = {{"schema"}, {"boundary"}};
  return reader.read_object("struct CoordinatePolicy", kFields, [&](std::size_t field) -> Result<void> {
    if (field == 0) return read_schema_ref_into(reader, policy.schema);
    return read_boundary_into(reader, policy.boundary);
  });
}

Result<void> read_live_input_into(JsonReader& reader, PreparedLiveInput& input) {
  static constexpr FieldSpec kFields[] = {{"input_id"}, {"payload_schema"}, {"coordinate_policy"}};
  return reader.read_object("struct PreparedLiveInput", kFields, [&](std::size_t field) -> Result<void> {
    switch (field) {
      case 0: return reader.read_string_into(input.input_id);
      case 1: return read_schema_ref_into(reader, input.payload_schema);
      default: return read_policy_into(reader, input.coordinate_policy);
    }
  });
}

Result<void> read_interface_into(JsonReader& reader, PreparedInputInterface& interface) {
  static constexpr FieldSpec kFields[] = {{"live_inputs"}};
  return reader.read_object("struct PreparedInputInterface", kFields, [&](std::size_t) -> Result<void> {
    // Each map key becomes the ID the live input is stored under; the input's own input_id member
    // is read separately and is not compared with the key here.
    return reader.read_map("a map", [&](std::string_view key) -> Result<void> {
      std::string id(key);
      PreparedLiveInput input;
      if (auto read = read_live_input_into(reader, input); !read) return read;
      // emplace reports false in .second when the key is already present, so a repeated input ID
      // is rejected instead of the first entry being kept silently.
      if (!interface.live_inputs.emplace(std::move(id), std::move(input)).second) {
        return reader.fail("duplicate live input ID");
      }
      return {};
    });
  });
}

Result<void> read_controls_into(JsonReader& reader, PreparedExecutionControls& controls) {
  static constexpr FieldSpec kFields[] = {{"frame_limit"}, {"step_limit"}, {"bundle_limits"}};
  return reader.read_object("struct PreparedExecutionControls", kFields, [&](std::size_t field) -> Result<void> {
    switch (field) {
      // The lambda supplies the read for a present value; frame_limit and step_limit both use an
      // unsigned 64-bit read.
      case 0: return reader.read_optional_into(controls.frame_limit, [&] { return reader.read_u64(); });
      case 1: return reader.read_optional_into(controls.step_limit, [&] { return reader.read_u64(); });
      default: {
        auto count = reader.read_array("a sequence", [&](std::size_t) -> Result<void> {
          return store(read_bundle_execution_limit(reader), controls.bundle_limits.emplace_back());
        });
        if (!count) return std::unexpected(std::move(count.error()));
        return {};
      }
    }
  });
}

}  // namespace

Result<PreparedRunIdentity> read_prepared_run_identity(JsonReader& reader) {
  static constexpr FieldSpec kFields[] = {
      {"artifact_identity"},        {"machine_identity"},   {"configuration"},   {"resolved_input_schedule"},
      {"prepared_input_interface"}, {"execution_controls"}, {"canonical_bytes"},
  };
  // identity starts default-constructed, so the schedule entries, live-input map and bundle limits
  // are empty before the append-style readers fill them.
  PreparedRunIdentity identity;
  auto read = reader.read_object("struct PreparedRunIdentity", kFields, [&](std::size_t field) -> Result<void> {
    switch (field) {
      case 0: return read_artifact_into(reader, identity.artifact_identity);
      case 1: return read_machine_into(reader, identity.machine_identity);
      case 2: return read_configuration_into(reader, identity.configuration);
      case 3: return read_schedule_into(reader, identity.resolved_input_schedule);
      case 4: return read_interface_into(reader, identity.prepared_input_interface);
      case 5: return read_controls_into(reader, identity.execution_controls);
      // The bytes are stored exactly as read; a document whose bytes disagree with its parts still
      // reads successfully here.
      default: return store(read_byte_string(reader), identity.canonical_bytes);
    }
  });
  // On error the partly filled identity is discarded.
  if (!read) return std::unexpected(std::move(read.error()));
  return identity;
}

}  // namespace lumivar
