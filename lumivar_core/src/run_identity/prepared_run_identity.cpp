/*
 * Builds the canonical structured bytes of a prepared run identity and uses them to create and
 * recheck identities. The bytes form a CBOR map holding six named fields and the identity schema.
 * Each writer emits one part, copying compile-time runs of map heads and keys between the variable
 * values. prepare_run_identity encodes the parts without checking them.
 * rebuild_prepared_run_identity_bytes and check_prepared_run_identity check every part first, and
 * the check then compares its rebuild with the stored bytes. A non-finite float in any structured
 * value makes the whole build fail.
 */
#include "lumivar_core/run_identity/prepared_run_identity.hpp"

#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "lumivar_core/encoding/canonical_structured_bytes.hpp"

namespace lumivar {
namespace {

// The canonical structured bytes of the identity's canonical value, written
// straight from the parts. Each map's keys are listed in canonical order:
// by length, then bytewise (every key is shorter than 24 bytes, so its head
// is one byte), and written from these lists.
template <std::size_t N>
consteval bool canonical_key_order(const std::array<std::string_view, N>& keys) {
  // Example: value (5 bytes) precedes schema (6) by length, and fields precedes schema, both 6, by
  // bytes. A key of 24 bytes or more fails, since its text head would need a second byte.
  for (std::size_t i = 1; i < N; ++i) {
    const std::string_view a = keys[i - 1];
    const std::string_view b = keys[i];
    if (a.size() >= 24 || b.size() >= 24) return false;
    // Equal neighbours fail too, so no list can repeat a key.
    if (a.size() > b.size() || (a.size() == b.size() && !(a < b))) return false;
  }
  return true;
}

// The static_assert below rejects at compile time any of these lists that is out of canonical
// order.
constexpr std::array<std::string_view, 2> kSchemaKeys = {"id", "version"};
constexpr std::array<std::string_view, 3> kVersionKeys = {"major", "minor", "patch"};
constexpr std::array<std::string_view, 2> kTopKeys = {"fields", "schema"};
constexpr std::array<std::string_view, 2> kNamedFieldKeys = {"name", "value"};
constexpr std::array<std::string_view, 3> kArtifactKeys = {"schema", "encoding", "canonical_value"};
constexpr std::array<std::string_view, 2> kEncodingKeys = {"kind", "value"};
constexpr std::array<std::string_view, 5> kMachineKeys = {"machine_id", "bundle_version", "contract_schema",
                                                          "machine_version", "emulator_version"};
constexpr std::array<std::string_view, 2> kValueSchemaKeys = {"value", "schema"};
constexpr std::array<std::string_view, 2> kScheduleKeys = {"schema", "entries"};
constexpr std::array<std::string_view, 4> kEntryKeys = {"ordinal", "payload", "input_id", "coordinate"};
constexpr std::array<std::string_view, 3> kCoordinateKeys = {"kind", "value", "schema"};
constexpr std::array<std::string_view, 3> kLiveInputKeys = {"input_id", "payload_schema", "coordinate_policy"};
constexpr std::array<std::string_view, 2> kPolicyKeys = {"schema", "boundary"};
constexpr std::array<std::string_view, 3> kControlsKeys = {"step_limit", "frame_limit", "bundle_limits"};
constexpr std::array<std::string_view, 2> kLimitKeys = {"value", "limit_id"};
// A new map's key list has to be added to this assertion, or its order goes unchecked.
static_assert(canonical_key_order(kSchemaKeys) && canonical_key_order(kVersionKeys) && canonical_key_order(kTopKeys) &&
              canonical_key_order(kNamedFieldKeys) && canonical_key_order(kArtifactKeys) &&
              canonical_key_order(kEncodingKeys) && canonical_key_order(kMachineKeys) &&
              canonical_key_order(kValueSchemaKeys) && canonical_key_order(kScheduleKeys) &&
              canonical_key_order(kEntryKeys) && canonical_key_order(kCoordinateKeys) &&
              canonical_key_order(kLiveInputKeys) && canonical_key_order(kPolicyKeys) &&
              canonical_key_order(kControlsKeys) && canonical_key_order(kLimitKeys));

// A run of fixed items (map and array heads of fewer than 24 members, texts
// shorter than 24 bytes) encoded at compile time, so that the writer copies
// the keys between two variable items in one go.
struct FixedRun {
  // 48 bytes holds the longest run below, the 31-byte extension encoding. A longer run makes
  // bytes.at fail during constant evaluation, which stops the build.
  std::array<std::uint8_t, 48> bytes{};
  std::size_t size = 0;

  // Each call returns a copy with one more item appended, so a run is built by chaining calls on
  // kRun.
  consteval FixedRun head(CborMajor major, std::size_t count) const {
    // CBOR counts of 24 and up need extra length bytes, which a one-byte head cannot carry.
    // Throwing here makes the constant evaluation fail, so the build stops.
    if (count >= 24) throw "a fixed head takes fewer than 24 members";
    FixedRun run = *this;
    // Major type in the top three bits, count in the low five.
    run.bytes.at(run.size++) = static_cast<std::uint8_t>((static_cast<std::uint8_t>(major) << 5) | count);
    return run;
  }
  consteval FixedRun map(std::size_t count) const { return head(CborMajor::map, count); }
  // A map of the listed keys (in canonical order), opened with its first key.
  template <std::size_t N>
  consteval FixedRun map(const std::array<std::string_view, N>& keys) const {
    // The head counts all N keys but writes only the first. The caller writes the first value and
    // the remaining keys after it.
    return map(N).text(keys[0]);
  }
  consteval FixedRun array(std::size_t count) const { return head(CborMajor::array, count); }
  consteval FixedRun text(std::string_view chars) const {
    FixedRun run = head(CborMajor::text_string, chars.size());
    for (const char c : chars) run.bytes.at(run.size++) = static_cast<std::uint8_t>(c);
    return run;
  }
  [[nodiscard]] ByteView view() const { return {bytes.data(), size}; }
};

constexpr FixedRun kRun{};

// A raw copy: these bytes are already encoded and are not encoded again.
void put(CborWriter& w, const FixedRun& run) { w.write_raw(run.view()); }

// {"id": schema.id, "version": {"major": .., "minor": .., "patch": ..}}
void write_schema(CborWriter& w, const SchemaRef& schema) {
  static constexpr FixedRun kOpen = kRun.map(kSchemaKeys);
  // After the ID text this writes the version key, opens the three-key version map and writes its
  // first key, major.
  static constexpr FixedRun kVersion = kRun.text(kSchemaKeys[1]).map(kVersionKeys);
  static constexpr FixedRun kMinor = kRun.text(kVersionKeys[1]);
  static constexpr FixedRun kPatch = kRun.text(kVersionKeys[2]);
  put(w, kOpen);
  w.write_text(schema.id);
  put(w, kVersion);
  w.write_unsigned(schema.version.major);
  put(w, kMinor);
  w.write_unsigned(schema.version.minor);
  put(w, kPatch);
  w.write_unsigned(schema.version.patch);
}

// An absent value is written as null. The key stays in place, so the fixed map count in the caller
// still holds.
void write_optional_unsigned(CborWriter& w, const std::optional<std::uint64_t>& value) {
  if (value) {
    w.write_unsigned(*value);
  } else {
    w.write_null();
  }
}

// {"value": value, "schema": schema}; false for a non-finite float.
bool write_typed(CborWriter& w, const SchemaRef& schema, const StructuredValue& value) {
  static constexpr FixedRun kOpen = kRun.map(kValueSchemaKeys);
  static constexpr FixedRun kSchema = kRun.text(kValueSchemaKeys[1]);
  put(w, kOpen);
  // On a non-finite value the map is left half written; every caller stops and the buffer is
  // dropped.
  if (!write_canonical_structured(w, value)) return false;
  put(w, kSchema);
  write_schema(w, schema);
  return true;
}

// {"name": name, "value": ...}, up to the value.
void begin_named_field(CborWriter& w, std::string_view name) {
  static constexpr FixedRun kOpen = kRun.map(kNamedFieldKeys);
  static constexpr FixedRun kValue = kRun.text(kNamedFieldKeys[1]);
  put(w, kOpen);
  w.write_text(name);
  put(w, kValue);
}

void write_artifact(CborWriter& w, const PreparedArtifactIdentity& artifact) {
  static constexpr FixedRun kOpen = kRun.map(kArtifactKeys);
  // With an extension, encoding is the two-key map {kind: "extension", value: text}. The value
  // text itself is written by the caller.
  static constexpr FixedRun kExtension =
      kRun.text(kArtifactKeys[1]).map(kEncodingKeys).text("extension").text(kEncodingKeys[1]);
  // Without an extension, encoding is the one-key map {kind: "raw_bytes"}, hence map(1) instead of
  // the key list.
  static constexpr FixedRun kRawBytes = kRun.text(kArtifactKeys[1]).map(1).text("kind").text("raw_bytes");
  static constexpr FixedRun kValue = kRun.text(kArtifactKeys[2]);
  put(w, kOpen);
  write_schema(w, artifact.schema);
  if (artifact.encoding.extension) {
    put(w, kExtension);
    w.write_text(*artifact.encoding.extension);
  } else {
    put(w, kRawBytes);
  }
  put(w, kValue);
  // The artifact goes out whole as a byte string, so the identity grows with the artifact.
  w.write_bytes(artifact.canonical_value);
}

void write_machine(CborWriter& w, const MachineIdentity& machine) {
  static constexpr FixedRun kOpen = kRun.map(kMachineKeys);
  put(w, kOpen);
  w.write_text(machine.machine_id);
  // Past the first key, the keys are plain text writes in kMachineKeys order rather than fixed
  // runs.
  w.write_text(kMachineKeys[1]);
  w.write_text(machine.bundle_version);
  w.write_text(kMachineKeys[2]);
  write_schema(w, machine.contract_schema);
  w.write_text(kMachineKeys[3]);
  w.write_text(machine.machine_version);
  w.write_text(kMachineKeys[4]);
  w.write_text(machine.emulator_version);
}

bool write_coordinate(CborWriter& w, const InputCoordinate& coordinate) {
  // A bundle-defined coordinate carries a schema and so has three keys. Every other kind has two:
  // kind and an unsigned value.
  static constexpr FixedRun kOpenTwo = kRun.map(2).text(kCoordinateKeys[0]);
  static constexpr FixedRun kOpenThree = kRun.map(kCoordinateKeys);
  static constexpr FixedRun kValue = kRun.text(kCoordinateKeys[1]);
  static constexpr FixedRun kSchema = kRun.text(kCoordinateKeys[2]);
  const auto* bundle_defined = coordinate.get_if<BundleDefinedCoordinate>();
  put(w, bundle_defined != nullptr ? kOpenThree : kOpenTwo);
  w.write_text(coordinate_kind_text(coordinate));
  put(w, kValue);
  if (bundle_defined != nullptr) {
    if (!write_canonical_structured(w, bundle_defined->value)) return false;
    put(w, kSchema);
    write_schema(w, bundle_defined->schema);
    return true;
  }
  // The alternative the coordinate holds writes its number under the value key already put.
  if (const auto* c = coordinate.get_if<FrameCoordinate>()) w.write_unsigned(c->frame);
  if (const auto* c = coordinate.get_if<StepCoordinate>()) w.write_unsigned(c->step);
  if (const auto* c = coordinate.get_if<CycleCoordinate>()) w.write_unsigned(c->cycle);
  if (const auto* c = coordinate.get_if<TickCoordinate>()) w.write_unsigned(c->tick);
  return true;
}

bool write_schedule(CborWriter& w, const ResolvedInputSchedule& schedule) {
  static constexpr FixedRun kOpen = kRun.map(kScheduleKeys);
  static constexpr FixedRun kEntries = kRun.text(kScheduleKeys[1]);
  static constexpr FixedRun kEntryOpen = kRun.map(kEntryKeys);
  // "payload" and the opening of the typed payload up to its value.
  static constexpr FixedRun kPayload = kRun.text(kEntryKeys[1]).map(kValueSchemaKeys);
  static constexpr FixedRun kPayloadSchema = kRun.text(kValueSchemaKeys[1]);
  static constexpr FixedRun kInputId = kRun.text(kEntryKeys[2]);
  static constexpr FixedRun kCoordinate = kRun.text(kEntryKeys[3]);
  put(w, kOpen);
  write_schema(w, schedule.schema);
  put(w, kEntries);
  // The array head declares the entry count up front. An early false return leaves the array
  // short, which is why the caller then drops the buffer.
  w.begin_array(schedule.entries.size());
  for (const ScheduledInput& entry : schedule.entries) {
    put(w, kEntryOpen);
    w.write_unsigned(entry.ordinal);
    put(w, kPayload);
    if (!write_canonical_structured(w, entry.payload.value)) return false;
    put(w, kPayloadSchema);
    write_schema(w, entry.payload.schema);
    put(w, kInputId);
    w.write_text(entry.input_id);
    put(w, kCoordinate);
    if (!write_coordinate(w, entry.coordinate)) return false;
  }
  return true;
}

void write_interface(CborWriter& w, const PreparedInputInterface& interface) {
  // The interface is a one-key map whose value is an array of live inputs, in the map's ascending
  // key order.
  static constexpr FixedRun kOpen = kRun.map(1).text("live_inputs");
  static constexpr FixedRun kInputOpen = kRun.map(kLiveInputKeys);
  static constexpr FixedRun kPayloadSchema = kRun.text(kLiveInputKeys[1]);
  static constexpr FixedRun kPolicy = kRun.text(kLiveInputKeys[2]).map(kPolicyKeys);
  static constexpr FixedRun kBoundary = kRun.text(kPolicyKeys[1]);
  put(w, kOpen);
  w.begin_array(interface.live_inputs.size());
  for (const auto& [id, input] : interface.live_inputs) {
    put(w, kInputOpen);
    // The map key itself is not written; only the entry's own input_id reaches the bytes.
    w.write_text(input.input_id);
    put(w, kPayloadSchema);
    write_schema(w, input.payload_schema);
    put(w, kPolicy);
    write_schema(w, input.coordinate_policy.schema);
    put(w, kBoundary);
    // The boundary is written as its JSON text form.
    w.write_text(boundary_json_text(input.coordinate_policy.boundary));
  }
}

bool write_controls(CborWriter& w, const PreparedExecutionControls& controls) {
  // kOpen already carries the first key, step_limit, so the optional step limit follows it
  // directly.
  static constexpr FixedRun kOpen = kRun.map(kControlsKeys);
  static constexpr FixedRun kLimitOpen = kRun.map(kLimitKeys);
  put(w, kOpen);
  write_optional_unsigned(w, controls.step_limit);
  w.write_text(kControlsKeys[1]);
  write_optional_unsigned(w, controls.frame_limit);
  w.write_text(kControlsKeys[2]);
  w.begin_array(controls.bundle_limits.size());
  for (const BundleExecutionLimit& limit : controls.bundle_limits) {
    // Each limit map puts value before limit_id, the length-first order of kLimitKeys.
    put(w, kLimitOpen);
    if (!write_typed(w, limit.value.schema, limit.value.value)) return false;
    w.write_text(kLimitKeys[1]);
    w.write_text(limit.limit_id);
  }
  return true;
}

// The canonical structured bytes of the identity's canonical value.
Result<ByteString> identity_canonical_bytes(const PreparedArtifactIdentity& artifact_identity,
                                            const MachineIdentity& machine_identity,
                                            const PreparedConfiguration& configuration,
                                            const ResolvedInputSchedule& resolved_input_schedule,
                                            const PreparedInputInterface& input_interface,
                                            const PreparedExecutionControls& execution_controls) {
  CborWriter w;
  // About what the parts take: the artifact's bytes, a little over a hundred
  // bytes per schedule entry and live input, and the fixed members.
  w.reserve(artifact_identity.canonical_value.size() +
            160 * (resolved_input_schedule.entries.size() + input_interface.live_inputs.size()) + 1024);
  // The array head declares exactly six fields, matching the six begin_named_field calls below.
  static constexpr FixedRun kOpen = kRun.map(kTopKeys).array(6);
  static constexpr FixedRun kSchema = kRun.text(kTopKeys[1]);
  put(w, kOpen);
  begin_named_field(w, "artifact_identity");
  write_artifact(w, artifact_identity);
  begin_named_field(w, "machine_identity");
  write_machine(w, machine_identity);
  begin_named_field(w, "configuration");
  // Once a write returns false the later parts are skipped, and the partial buffer is never
  // returned.
  bool finite = write_typed(w, configuration.schema, configuration.value);
  if (finite) {
    begin_named_field(w, "resolved_input_schedule");
    finite = write_schedule(w, resolved_input_schedule);
  }
  if (finite) {
    begin_named_field(w, "prepared_input_interface");
    write_interface(w, input_interface);
    begin_named_field(w, "execution_controls");
    finite = write_controls(w, execution_controls);
  }
  if (!finite) return fail("canonical structured values reject non-finite floats");
  put(w, kSchema);
  // The identity's own schema comes last, since schema follows fields in canonical order.
  write_schema(w, prepared_run_identity_schema());
  return w.take();
}

// The part checks of prepare_run_identity, then the canonical bytes.
Result<ByteString> checked_identity_bytes(const PreparedArtifactIdentity& artifact_identity,
                                          const MachineIdentity& machine_identity,
                                          const PreparedConfiguration& configuration,
                                          const ResolvedInputSchedule& resolved_input_schedule,
                                          const PreparedInputInterface& input_interface,
                                          const PreparedExecutionControls& execution_controls) {
  // Parts are checked in the order they appear in the bytes, and the first failure is returned.
  if (auto checked = check_artifact_identity(artifact_identity); !checked) return std::unexpected(checked.error());
  if (auto checked = check_machine_identity(machine_identity); !checked) return std::unexpected(checked.error());
  if (auto checked = check_prepared_configuration(configuration); !checked) return std::unexpected(checked.error());
  if (auto checked = check_resolved_input_schedule(resolved_input_schedule); !checked) {
    return std::unexpected(checked.error());
  }
  if (auto checked = check_input_interface(input_interface); !checked) return std::unexpected(checked.error());
  if (auto checked = check_prepared_execution_controls(execution_controls); !checked) {
    return std::unexpected(checked.error());
  }
  return identity_canonical_bytes(artifact_identity, machine_identity, configuration, resolved_input_schedule,
                                  input_interface, execution_controls);
}

}  // namespace

// Written as the last member of every identity's bytes, so changing it changes all of them.
SchemaRef prepared_run_identity_schema() { return SchemaRef{"lumivar.prepared_run_identity", {1, 0, 0}}; }

Result<PreparedRunIdentity> prepare_run_identity(PreparedArtifactIdentity artifact_identity,
                                                 MachineIdentity machine_identity, PreparedConfiguration configuration,
                                                 ResolvedInputSchedule resolved_input_schedule,
                                                 PreparedInputInterface input_interface,
                                                 PreparedExecutionControls execution_controls) {
  // The parts are only encoded here, not checked; the only failure possible is a non-finite float.
  Result<ByteString> bytes = identity_canonical_bytes(artifact_identity, machine_identity, configuration,
                                                      resolved_input_schedule, input_interface, execution_controls);
  if (!bytes) return std::unexpected(bytes.error());
  // The parts are moved in after the bytes were written from them, so the stored bytes describe
  // exactly the stored parts.
  return PreparedRunIdentity{std::move(artifact_identity),
                             std::move(machine_identity),
                             std::move(configuration),
                             std::move(resolved_input_schedule),
                             std::move(input_interface),
                             std::move(execution_controls),
                             std::move(*bytes)};
}

Result<ByteString> rebuild_prepared_run_identity_bytes(const PreparedArtifactIdentity& artifact_identity,
                                                       const MachineIdentity& machine_identity,
                                                       const PreparedConfiguration& configuration,
                                                       const ResolvedInputSchedule& resolved_input_schedule,
                                                       const PreparedInputInterface& input_interface,
                                                       const PreparedExecutionControls& execution_controls) {
  // Every part is checked before encoding, so this can fail on a bad part where
  // prepare_run_identity would not.
  return checked_identity_bytes(artifact_identity, machine_identity, configuration, resolved_input_schedule,
                                input_interface, execution_controls);
}

Result<void> check_prepared_run_identity(const PreparedRunIdentity& identity) {
  Result<ByteString> rebuilt = checked_identity_bytes(identity.artifact_identity, identity.machine_identity,
                                                      identity.configuration, identity.resolved_input_schedule,
                                                      identity.prepared_input_interface, identity.execution_controls);
  if (!rebuilt) return std::unexpected(rebuilt.error());
  // Byte equality: a difference in any part, or any change to the encoding in this file, makes a
  // stored identity fail.
  if (*rebuilt != identity.canonical_bytes) {
    return fail("prepared-run identity canonical bytes do not match envelope");
  }
  return {};
}

}  // namespace lumivar
