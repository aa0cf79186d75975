/*
 * Writes and reads the session snapshot as JSON and derives its two digests.
 * write_snapshot_payload is the one description of the payload's members: snapshot_text uses it in
 * document order, and snapshot_payload_digest uses it in key order, so text and digest always
 * cover the same members. Reading runs through read_snapshot and read_payload, which map each
 * index of their FieldSpec tables to a member through a switch. engine_evidence_digest builds a
 * small JSON tree from two counters and fingerprints it under its own domain.
 */
#include "chip8_bundle/session_snapshot/session_snapshot.hpp"

#include <utility>

#include "lumivar_core/digest/fingerprint.hpp"
#include "lumivar_core/json/json_reader.hpp"
#include "lumivar_core/json/record_readers.hpp"

namespace chip8::bundle {

namespace {

using lumivar::JsonMember;
using lumivar::JsonReader;
using lumivar::JsonWriter;
using lumivar::Result;

// The snapshot text is dominated by the engine state, at most four characters
// ("255,") per byte; reserving for the usual two to three saves most regrowth.
constexpr std::size_t kTextBytesPerStateByte = 3;
// Room for everything except the engine state: keys, digests, version texts and the schedule. A
// long schedule can still make the writer grow.
constexpr std::size_t kTextBytesBesideState = 4096;

// Moves a successful read into its destination or forwards the error; on failure, out is left
// untouched.
template <class T>
Result<void> assign(Result<T> value, T& out) {
  if (!value) return std::unexpected(std::move(value.error()));
  out = std::move(*value);
  return {};
}

// The case numbers are indexes into kFields. Adding or reordering a field means changing the table
// and the switch together, and the default case reads lifecycle, the last entry.
Result<void> read_payload(JsonReader& reader, Chip8SessionSnapshotPayload& payload) {
  // clang-format off
  static constexpr lumivar::FieldSpec kFields[] = {
      {"request_digest"},     {"artifact"},         {"bundle_version"},
      {"machine_version"},    {"emulator_version"}, {"variant"},
      {"effective_seed"},     {"initial_state_digest"}, {"engine_state"},
      {"engine_cycle_count"}, {"engine_frame_count"},   {"cycles_into_frame"},
      {"engine_evidence"},    {"scheduled_inputs"},     {"next_scheduled_input"},
      {"event_projection_accumulator_active"},          {"next_sequence"},
      {"lifecycle"},
  };
  // clang-format on
  return reader.read_object("struct Chip8SessionSnapshotPayload", kFields, [&](std::size_t field) -> Result<void> {
    switch (field) {
      case 0: return assign(lumivar::read_content_digest(reader), payload.request_digest);
      case 1: return assign(lumivar::read_artifact_identity(reader), payload.artifact);
      case 2: return reader.read_string_into(payload.bundle_version);
      case 3: return reader.read_string_into(payload.machine_version);
      case 4: return reader.read_string_into(payload.emulator_version);
      case 5: return reader.read_string_into(payload.variant);
      case 6: return reader.read_u64_into(payload.effective_seed);
      case 7: return assign(lumivar::read_content_digest(reader), payload.initial_state_digest);
      case 8: return assign(lumivar::read_byte_string(reader), payload.engine_state);
      case 9: return reader.read_u64_into(payload.engine_cycle_count);
      case 10: return reader.read_u64_into(payload.engine_frame_count);
      // Read as a 32-bit value to match the member, although the writer emits it with write_u64.
      case 11: return assign(reader.read_u32(), payload.cycles_into_frame);
      case 12: return assign(lumivar::read_content_digest(reader), payload.engine_evidence);
      case 13: {
        // Cleared first, so reading into a used payload does not keep old entries ahead of the new
        // ones.
        payload.scheduled_inputs.clear();
        // The element count that is returned is not used; only its error is.
        auto count = reader.read_array("a sequence", [&](std::size_t) -> Result<void> {
          auto input = read_scheduled_key_input(reader);
          if (!input) return std::unexpected(std::move(input.error()));
          payload.scheduled_inputs.push_back(*input);
          return {};
        });
        if (!count) return std::unexpected(std::move(count.error()));
        return {};
      }
      case 14: return reader.read_u64_into(payload.next_scheduled_input);
      case 15: return reader.read_bool_into(payload.event_projection_accumulator_active);
      case 16: return reader.read_u64_into(payload.next_sequence);
      default: {
        auto index = reader.read_enum("enum SessionLifecycle", kSessionLifecycleSpellings);
        if (!index) return std::unexpected(std::move(index.error()));
        // The index points into kSessionLifecycleSpellings, so that table must list spellings in
        // enumerator order for the cast to yield the right lifecycle.
        payload.lifecycle = static_cast<SessionLifecycle>(*index);
        return {};
      }
    }
  });
}

Result<Chip8SessionSnapshot> read_snapshot(JsonReader& reader) {
  static constexpr lumivar::FieldSpec kFields[] = {{"format"}, {"version"}, {"payload"}, {"payload_digest"}};
  Chip8SessionSnapshot snapshot;
  // Per the tests, a missing or unknown member makes read_object fail with the reader's message
  // and position.
  auto done = reader.read_object("struct Chip8SessionSnapshot", kFields, [&](std::size_t field) -> Result<void> {
    switch (field) {
      case 0: return reader.read_string_into(snapshot.format);
      case 1: return assign(reader.read_u32(), snapshot.version);
      case 2: return read_payload(reader, snapshot.payload);
      default: return assign(lumivar::read_content_digest(reader), snapshot.payload_digest);
    }
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return snapshot;
}

}  // namespace

void write_snapshot_payload(JsonWriter& writer, const Chip8SessionSnapshotPayload& payload,
                            lumivar::MemberOrder order) {
  const Chip8SessionSnapshotPayload& p = payload;
  // Each member writes itself through a lambda, so write_object_members can emit them in either
  // order.
  JsonMember members[] = {
      {"request_digest", [&p](JsonWriter& w) { lumivar::write_content_digest(w, p.request_digest); }},
      {"artifact", [&p](JsonWriter& w) { lumivar::write_artifact_identity(w, p.artifact); }},
      {"bundle_version", [&p](JsonWriter& w) { w.write_string(p.bundle_version); }},
      {"machine_version", [&p](JsonWriter& w) { w.write_string(p.machine_version); }},
      {"emulator_version", [&p](JsonWriter& w) { w.write_string(p.emulator_version); }},
      {"variant", [&p](JsonWriter& w) { w.write_string(p.variant); }},
      {"effective_seed", [&p](JsonWriter& w) { w.write_u64(p.effective_seed); }},
      {"initial_state_digest", [&p](JsonWriter& w) { lumivar::write_content_digest(w, p.initial_state_digest); }},
      {"engine_state", [&p](JsonWriter& w) { w.write_bytes(p.engine_state); }},
      {"engine_cycle_count", [&p](JsonWriter& w) { w.write_u64(p.engine_cycle_count); }},
      {"engine_frame_count", [&p](JsonWriter& w) { w.write_u64(p.engine_frame_count); }},
      {"cycles_into_frame", [&p](JsonWriter& w) { w.write_u64(p.cycles_into_frame); }},
      {"engine_evidence", [&p](JsonWriter& w) { lumivar::write_content_digest(w, p.engine_evidence); }},
      {"scheduled_inputs",
       [&p, order](JsonWriter& w) {
         w.begin_array();
         // Schedule entries get the same member order, so in canonical form their nested objects
         // are key-sorted too.
         for (const ScheduledKeyInput& input : p.scheduled_inputs) write_scheduled_key_input(w, input, order);
         w.end_array();
       }},
      {"next_scheduled_input", [&p](JsonWriter& w) { w.write_u64(p.next_scheduled_input); }},
      {"event_projection_accumulator_active",
       [&p](JsonWriter& w) { w.write_bool(p.event_projection_accumulator_active); }},
      {"next_sequence", [&p](JsonWriter& w) { w.write_u64(p.next_sequence); }},
      {"lifecycle", [&p](JsonWriter& w) { w.write_string(spelling(p.lifecycle)); }},
  };
  lumivar::write_object_members(writer, order, members);
}

Result<lumivar::ContentDigest> snapshot_payload_digest(const Chip8SessionSnapshotPayload& payload) {
  // Canonical style with key order gives one byte form per payload. Payloads with equal members
  // therefore digest the same, however their text was spaced or ordered.
  JsonWriter writer(lumivar::JsonStyle::canonical);
  // Example: a 4096-byte state reserves 3 × 4096 + 4096 = 16384 bytes.
  writer.reserve(kTextBytesPerStateByte * payload.engine_state.size() + kTextBytesBesideState);
  write_snapshot_payload(writer, payload, lumivar::MemberOrder::KeyOrder);
  auto digest = lumivar::fingerprint_canonical_json(kSnapshotPayloadDomain, writer.view());
  if (!digest) return std::unexpected(std::move(digest.error()));
  // The fingerprint bytes are returned as a SHA-256 content digest.
  return lumivar::ContentDigest::sha256(*digest);
}

std::string snapshot_text(const Chip8SessionSnapshot& snapshot) {
  JsonWriter writer(lumivar::JsonStyle::compact);
  writer.reserve(kTextBytesPerStateByte * snapshot.payload.engine_state.size() + kTextBytesBesideState);
  // The outer object is written by hand in fixed order, so the text always begins with format and
  // version.
  writer.begin_object();
  writer.key("format");
  writer.write_string(snapshot.format);
  writer.key("version");
  writer.write_u64(snapshot.version);
  writer.key("payload");
  write_snapshot_payload(writer, snapshot.payload, lumivar::MemberOrder::DocumentOrder);
  writer.key("payload_digest");
  lumivar::write_content_digest(writer, snapshot.payload_digest);
  writer.end_object();
  return writer.take();
}

Result<Chip8SessionSnapshot> read_session_snapshot(std::string_view text) {
  // Per the tests, characters after the document's closing brace, other than white space, are
  // refused.
  return lumivar::read_required_document<Chip8SessionSnapshot>(text, read_snapshot);
}

Result<lumivar::ContentDigest> engine_evidence_digest(std::uint64_t cycles, std::uint64_t frames) {
  lumivar::JsonObject common;
  common.emplace("cycles", cycles);
  common.emplace("frames", frames);
  // termination is always Timeout, and boot_success is true once any cycle has run. For example,
  // (41, 3) gives true and (0, 0) gives false.
  common.emplace("termination", "Timeout");
  common.emplace("boot_success", cycles != 0);
  lumivar::JsonObject evidence;
  evidence.emplace("common", lumivar::JsonValue(std::move(common)));
  // capabilities is always an empty array.
  evidence.emplace("capabilities", lumivar::JsonValue(lumivar::JsonArray{}));
  auto digest = lumivar::fingerprint_document(kEngineEvidenceDomain, lumivar::JsonValue(std::move(evidence)));
  if (!digest) return std::unexpected(std::move(digest.error()));
  return lumivar::ContentDigest::sha256(*digest);
}

}  // namespace chip8::bundle
