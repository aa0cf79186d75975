/*
 * Implements EventProjection. An event is hashed either from JSON the caller already holds, cut
 * around its run_id member, or from JSON encoded again from the struct. Both paths meet in
 * absorb_without_run_id, which refuses events after finishing or on count overflow, hashes one
 * length-prefixed part and counts the event. finish appends the count and yields the fingerprint,
 * while end only closes the projection.
 */
#include "lumivar_core/replay/event_projection.hpp"

#include <limits>
#include <string>

namespace lumivar {

// A count-only projection leaves hasher_ empty; digest() and finish() read that emptiness as the
// projection's kind.
EventProjection::EventProjection(ProjectionDigest digest) {
  if (digest == ProjectionDigest::kComputed) hasher_.emplace(kEventProjectionKind);
}

// Other kinds, a missing extension, or an extension that is not an object are all hashed exactly
// as written.
bool projection_strips_snapshot_members(const NormalizedEvent& event) {
  if (event.kind.tag != EventKindTag::SnapshotCaptured) return false;
  auto extension = event.extensions.find(kSnapshotExtensionKey);
  if (extension == event.extensions.end()) return false;
  const JsonObject* members = extension->second.get_if<JsonObject>();
  return members != nullptr && (members->contains("digest") || members->contains("byte_len"));
}

Result<void> EventProjection::absorb(const NormalizedEvent& event, std::string_view canonical_json,
                                     ByteRange run_id_member) {
  // A count-only projection needs neither the stripped copy nor its JSON.
  if (hasher_ && projection_strips_snapshot_members(event)) return absorb(event);
  // The given JSON is hashed as it stands, minus the run_id range: the bytes before its begin and
  // the bytes from its end onward. For a hashing projection with snapshot members to strip, the
  // given JSON still holds them, so the branch above re-encodes the event instead.
  return absorb_without_run_id(canonical_json.substr(0, run_id_member.begin), canonical_json.substr(run_id_member.end));
}

// Copies the event only when members must be stripped. The find cannot miss, because
// projection_strips_snapshot_members already found the key holding an object. An encoding failure,
// such as a non-finite float, returns before absorb_without_run_id, so the event is neither hashed
// nor counted.
Result<void> EventProjection::absorb(const NormalizedEvent& event) {
  Result<CanonicalEventJson> encoded;
  if (projection_strips_snapshot_members(event)) {
    NormalizedEvent copy = event;
    JsonObject& members = copy.extensions.find(kSnapshotExtensionKey)->second.as<JsonObject>();
    members.erase("digest");
    members.erase("byte_len");
    encoded = encode_normalized_event(copy);
  } else {
    encoded = encode_normalized_event(event);
  }
  if (!encoded) return std::unexpected(encoded.error());
  return absorb_without_run_id(encoded->before_run_id(), encoded->after_run_id());
}

Result<void> EventProjection::absorb_without_run_id(std::string_view before, std::string_view after) {
  if (finished_) fatal("event projection absorbed an event after it was finished");
  // Checked before hashing so a refused event leaves the hash untouched.
  if (event_count_ == std::numeric_limits<std::uint64_t>::max()) {
    return fail("event projection record count overflow");
  }
  if (hasher_) {
    // One length-prefixed part, assembled from the two pieces around run_id.
    hasher_->add_u64_be(before.size() + after.size());
    hasher_->add_raw(as_bytes(before));
    hasher_->add_raw(as_bytes(after));
  }
  ++event_count_;
  return {};
}

// Both fatal checks come before finished_ is set, so a failed finish on a count-only projection
// leaves it open and end can still close it.
EventProjectionFingerprint EventProjection::finish() {
  if (finished_) fatal("event projection finished twice");
  if (!hasher_) fatal("a count-only event projection has no fingerprint");
  finished_ = true;
  hasher_->add(std::string_view("event_count"));
  hasher_->add_u64_be(event_count_);
  return EventProjectionFingerprint{
      .schema = SchemaRef{std::string(kEventProjectionFingerprintSchemaId), kEventProjectionFingerprintSchemaVersion},
      .event_count = event_count_,
      .digest = hasher_->finish(),
  };
}

// Works for either kind and produces no digest. Absorbing, finishing or ending afterwards is
// fatal.
void EventProjection::end() {
  if (finished_) fatal("event projection finished twice");
  finished_ = true;
}

}  // namespace lumivar
