/*
 * Writes a PreparedRunIdentity as JSON through a JsonWriter, object by object, with members either
 * in key order or in document order as the MemberOrder argument picks. IdentityWriter holds the
 * writer, the chosen order and a finite_ flag that all its methods share. Each part's method
 * builds a fixed array of JsonMember entries, each a key plus a callback that writes the value,
 * and passes it to write_object_members, which emits them in the requested order. Sub-trees
 * produced by to_json go through tree(), which folds each write_value result into finite_.
 * Schedule entries and the live-input map are written by hand, without member arrays.
 */
#include "lumivar_core/run_identity/prepared_run_identity_writer.hpp"

#include <array>
#include <span>

namespace lumivar {
namespace {

// SchemaRef, ArtifactEncoding, TypedInputPayload, coordinates, structured
// values and bundle limits have trees whose members are in key order, which
// is also their document order, so those trees are written as they are in
// both orders. Every other object lists its members in document order;
// write_object_members puts them in key order when asked.

class IdentityWriter {
 public:
  // The writer is held by reference, so it must outlive this object; write_json builds a
  // temporary, uses it once and discards it, so finite_ starts true on every call.
  IdentityWriter(JsonWriter& writer, MemberOrder order) : writer_(writer), order_(order) {}

  bool write(const PreparedRunIdentity& identity) {
    // The array lists members in document order, with canonical_bytes last; for key order,
    // write_object_members sorts them at write time.
    std::array members{
        member("artifact_identity", [&](JsonWriter&) { artifact(identity.artifact_identity); }),
        member("machine_identity", [&](JsonWriter&) { machine(identity.machine_identity); }),
        member("configuration", [&](JsonWriter&) { configuration(identity.configuration); }),
        member("resolved_input_schedule", [&](JsonWriter&) { schedule(identity.resolved_input_schedule); }),
        member("prepared_input_interface", [&](JsonWriter&) { interface(identity.prepared_input_interface); }),
        member("execution_controls", [&](JsonWriter&) { controls(identity.execution_controls); }),
        member("canonical_bytes", [&](JsonWriter& w) { w.write_bytes(identity.canonical_bytes); }),
    };
    write_object_members(writer_, order_, members);
    // False if any sub-tree held a non-finite float; by then every member has still been written,
    // so the writer holds the full but unusable text.
    return finite_;
  }

 private:
  // The key is a string_view kept inside JsonMember, so it must outlive the write; every key
  // passed here is a string literal.
  template <class Write>
  static JsonMember member(std::string_view key, Write&& write) {
    return JsonMember{key, std::forward<Write>(write)};
  }

  // write_value is called before finite_ is read: written the other way round, && would skip
  // writing every tree after the first failure and leave the document short.
  void tree(const JsonValue& value) { finite_ = writer_.write_value(value) && finite_; }

  void artifact(const PreparedArtifactIdentity& artifact) {
    std::array members{
        member("schema", [&](JsonWriter&) { tree(to_json(artifact.schema)); }),
        member("encoding", [&](JsonWriter&) { tree(to_json(artifact.encoding)); }),
        member("canonical_value", [&](JsonWriter& w) { w.write_bytes(artifact.canonical_value); }),
    };
    write_object_members(writer_, order_, members);
  }

  void machine(const MachineIdentity& machine) {
    std::array members{
        member("machine_id", [&](JsonWriter& w) { w.write_string(machine.machine_id); }),
        member("bundle_version", [&](JsonWriter& w) { w.write_string(machine.bundle_version); }),
        member("machine_version", [&](JsonWriter& w) { w.write_string(machine.machine_version); }),
        member("emulator_version", [&](JsonWriter& w) { w.write_string(machine.emulator_version); }),
        member("contract_schema", [&](JsonWriter& w) { write_schema_ref(w, machine.contract_schema); }),
    };
    write_object_members(writer_, order_, members);
  }

  void configuration(const PreparedConfiguration& configuration) {
    std::array members{
        member("schema", [&](JsonWriter& w) { write_schema_ref(w, configuration.schema); }),
        member("value", [&](JsonWriter&) { tree(to_json(configuration.value)); }),
        member("canonical_bytes", [&](JsonWriter& w) { w.write_bytes(configuration.canonical_bytes); }),
    };
    write_object_members(writer_, order_, members);
  }

  // Entries are written directly, without a member list each: a schedule can
  // hold tens of thousands of them.
  void schedule(const ResolvedInputSchedule& schedule) {
    std::array members{
        member("schema", [&](JsonWriter& w) { write_schema_ref(w, schedule.schema); }),
        member("entries",
               [&](JsonWriter& w) {
                 w.begin_array();
                 for (const ScheduledInput& entry : schedule.entries) schedule_entry(entry);
                 w.end_array();
               }),
    };
    write_object_members(writer_, order_, members);
  }

  // Document order: ordinal, coordinate, input_id, payload.
  void schedule_entry(const ScheduledInput& entry) {
    // Key order is spelled out by hand (coordinate, input_id, ordinal); payload sorts last in both
    // orders, so it is written once after the branch.
    writer_.begin_object();
    if (order_ == MemberOrder::KeyOrder) {
      writer_.key("coordinate");
      tree(to_json(entry.coordinate));
      writer_.key("input_id");
      writer_.write_string(entry.input_id);
      writer_.key("ordinal");
      writer_.write_u64(entry.ordinal);
    } else {
      writer_.key("ordinal");
      writer_.write_u64(entry.ordinal);
      writer_.key("coordinate");
      tree(to_json(entry.coordinate));
      writer_.key("input_id");
      writer_.write_string(entry.input_id);
    }
    writer_.key("payload");
    tree(to_json(entry.payload));
    writer_.end_object();
  }

  // live_inputs is an object keyed by input ID, in byte order in both orders.
  void interface(const PreparedInputInterface& interface) {
    // The outer object has a single member, so it needs no ordering of its own.
    writer_.begin_object();
    writer_.key("live_inputs");
    writer_.begin_object();
    // Each live input is keyed by its ID, in the map's iteration order; only the members inside
    // each entry follow order_.
    for (const auto& [id, input] : interface.live_inputs) {
      writer_.key(id);
      std::array members{
          member("input_id", [&](JsonWriter& w) { w.write_string(input.input_id); }),
          member("payload_schema", [&](JsonWriter& w) { write_schema_ref(w, input.payload_schema); }),
          member("coordinate_policy", [&](JsonWriter&) { coordinate_policy(input.coordinate_policy); }),
      };
      write_object_members(writer_, order_, members);
    }
    writer_.end_object();
    writer_.end_object();
  }

  void coordinate_policy(const CoordinatePolicy& policy) {
    std::array members{
        member("schema", [&](JsonWriter& w) { write_schema_ref(w, policy.schema); }),
        member("boundary", [&](JsonWriter& w) { w.write_string(boundary_json_text(policy.boundary)); }),
    };
    write_object_members(writer_, order_, members);
  }

  void controls(const PreparedExecutionControls& controls) {
    std::array members{
        member("frame_limit", [&](JsonWriter& w) { write_optional_u64(w, controls.frame_limit); }),
        member("step_limit", [&](JsonWriter& w) { write_optional_u64(w, controls.step_limit); }),
        member("bundle_limits",
               [&](JsonWriter& w) {
                 w.begin_array();
                 // The array keeps its stored order in both modes; only object members are ever
                 // reordered.
                 for (const BundleExecutionLimit& limit : controls.bundle_limits) tree(to_json(limit));
                 w.end_array();
               }),
    };
    write_object_members(writer_, order_, members);
  }

  JsonWriter& writer_;
  MemberOrder order_;
  bool finite_ = true;
};

}  // namespace

bool write_json(JsonWriter& writer, const PreparedRunIdentity& identity, MemberOrder order) {
  // Returns the writer's finite_ flag; on false the caller must discard what the writer holds.
  return IdentityWriter(writer, order).write(identity);
}

}  // namespace lumivar
