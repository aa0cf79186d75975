/*
 * Builds, validates and writes snapshot envelopes for a machine's final state. snapshot_envelope
 * derives the byte count and a domain-separated SHA-256 digest from the state bytes and the state
 * schema. validate_snapshot_envelope recomputes both from the stored bytes and compares them.
 * write_snapshot_envelope emits the JSON form with keys in byte order. The digest binds the state
 * schema, so the same bytes under another schema ID or version give another digest.
 */
#include "lumivar_core/replay/snapshot_envelope.hpp"

#include <format>
#include <utility>

#include "lumivar_core/configuration/contract_forms.hpp"
#include "lumivar_core/digest/domain_hasher.hpp"
#include "lumivar_core/event/json_members.hpp"

namespace lumivar {

Sha256Digest final_state_digest(const SchemaRef& state_schema, ByteView bytes) {
  DomainHasher hasher(kFinalStateDigestKind);
  hasher.add(std::string_view(state_schema.id));
  hasher.add_u16_be(state_schema.version.major);
  hasher.add_u16_be(state_schema.version.minor);
  hasher.add_u16_be(state_schema.version.patch);
  hasher.add(bytes);
  return hasher.finish();
}

SnapshotEnvelope snapshot_envelope(SchemaRef state_schema, std::string run_id, std::string machine_id,
                                   std::string machine_version, std::uint64_t sequence, std::uint64_t step,
                                   ByteString bytes) {
  // Digest and length are taken before bytes is moved into the envelope below; after the move the
  // local can no longer be relied on to hold the state.
  Sha256Digest digest = final_state_digest(state_schema, bytes);
  std::uint64_t byte_len = bytes.size();
  return SnapshotEnvelope{
      .schema = SchemaRef{std::string(kSnapshotEnvelopeSchemaId), kSnapshotEnvelopeSchemaVersion},
      .state_schema = std::move(state_schema),
      .run_id = std::move(run_id),
      .arch = std::move(machine_id),
      .machine_version = std::move(machine_version),
      .sequence = sequence,
      .step = step,
      .byte_len = byte_len,
      .digest = digest,
      .bytes = std::move(bytes),
  };
}

Result<void> validate_snapshot_envelope(const SnapshotEnvelope& envelope) {
  // Only the exact envelope ID and version are accepted; any other version, even a patch bump, is
  // unsupported.
  if (envelope.schema.id != kSnapshotEnvelopeSchemaId || envelope.schema.version != kSnapshotEnvelopeSchemaVersion) {
    return unsupported_schema_failure(
        "snapshot envelope", std::format("{} version {}", envelope.schema.id, to_string(envelope.schema.version)));
  }
  // The declared length is checked before the digest, so a truncated snapshot reports its length
  // rather than a digest mismatch.
  if (envelope.byte_len != envelope.bytes.size()) {
    return fail(std::format("snapshot declares {} bytes but contains {}", envelope.byte_len, envelope.bytes.size()));
  }
  // Recomputed with the envelope's own state schema, so a changed schema or changed bytes both
  // show up here.
  Sha256Digest computed = final_state_digest(envelope.state_schema, envelope.bytes);
  if (computed != envelope.digest) {
    return fail(std::format("snapshot digest mismatch: expected {}, computed {}", sha256_text(envelope.digest),
                            sha256_text(computed)));
  }
  return {};
}

// arch, byte_len, bytes, digest, machine_version, run_id, schema, sequence,
// state_schema, step
void write_snapshot_envelope(JsonWriter& writer, const SnapshotEnvelope& envelope) {
  writer.begin_object();
  // The envelope calls the machine field arch; it carries the machine_id given to
  // snapshot_envelope.
  writer.key("arch");
  writer.write_string(envelope.arch);
  writer.key("byte_len");
  writer.write_u64(envelope.byte_len);
  writer.key("bytes");
  writer.write_bytes(envelope.bytes);
  writer.key("digest");
  // The digest goes out as a byte array like the state, not as the hex text used in the mismatch
  // message.
  writer.write_bytes(envelope.digest);
  writer.key("machine_version");
  writer.write_string(envelope.machine_version);
  writer.key("run_id");
  writer.write_string(envelope.run_id);
  writer.key("schema");
  write_schema_ref(writer, envelope.schema);
  writer.key("sequence");
  writer.write_u64(envelope.sequence);
  writer.key("state_schema");
  write_schema_ref(writer, envelope.state_schema);
  writer.key("step");
  writer.write_u64(envelope.step);
  writer.end_object();
}

}  // namespace lumivar
