#pragma once
// The session snapshot: where a session stands, recorded so that an identical
// session can be brought to exactly the same point by replaying the run from
// its boot state. It is self-describing JSON bound to the execution request,
// the ROM and the runtime that produced it, and protected by a
// domain-separated digest of its payload.
//
// The snapshot bytes are compact JSON with members in the order of the
// structs below:
//
//   {"format":"chip8.session.snapshot","version":5,
//    "payload":{"request_digest":{...},"artifact":{...},...,"lifecycle":"incremental"},
//    "payload_digest":{"algorithm":"sha256","value":[...]}}
//
// The payload digest is the fingerprint of the payload's canonical JSON
// (members in byte order of keys) under kSnapshotPayloadDomain.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "chip8_bundle/contract/key_schedule.hpp"
#include "chip8_bundle/contract/machine_contract.hpp"
#include "chip8_bundle/emulator_session/session_lifecycle.hpp"
#include "lumivar_core/encoding/json_writer.hpp"
#include "lumivar_core/error/error.hpp"
#include "lumivar_core/event/json_members.hpp"
#include "lumivar_core/value/artifact_identity.hpp"
#include "lumivar_core/value/byte_string.hpp"
#include "lumivar_core/value/content_digest.hpp"

namespace chip8::bundle {

inline constexpr std::string_view kSessionSnapshotFormat = kSnapshotSchema;  // "chip8.session.snapshot"
inline constexpr std::uint32_t kSessionSnapshotFormatVersion = 5;
inline constexpr std::string_view kSnapshotPayloadDomain = "lumivar.chip8.session-snapshot.payload.v5";
inline constexpr std::string_view kEngineEvidenceDomain = "lumivar.chip8.engine-evidence";

// Members in document order.
struct Chip8SessionSnapshotPayload {
  lumivar::ContentDigest request_digest;        // of the session's execution request
  lumivar::ArtifactIdentity artifact;           // of the ROM
  std::string bundle_version;                   // "0.1.0"
  std::string machine_version;                  // "chip8-family-semantics.v1"
  std::string emulator_version;                 // the emulator version text of the contract
  std::string variant;                          // the quirk preset name
  std::uint64_t effective_seed = 0;             // machine seed mixed with the ROM
  lumivar::ContentDigest initial_state_digest;  // SHA-256 of the boot state image
  lumivar::ByteString engine_state;             // state image of the machine at capture
  std::uint64_t engine_cycle_count = 0;
  std::uint64_t engine_frame_count = 0;             // completed frames
  std::uint32_t cycles_into_frame = 0;              // instructions since the last frame boundary
  lumivar::ContentDigest engine_evidence;           // metric evidence of the two counters
  std::vector<ScheduledKeyInput> scheduled_inputs;  // the active schedule
  std::uint64_t next_scheduled_input = 0;           // the schedule cursor
  bool event_projection_accumulator_active = true;
  std::uint64_t next_sequence = 0;  // of the next normalized event
  SessionLifecycle lifecycle = SessionLifecycle::Fresh;

  friend bool operator==(const Chip8SessionSnapshotPayload&, const Chip8SessionSnapshotPayload&) = default;
};

// Members in document order.
struct Chip8SessionSnapshot {
  std::string format;         // kSessionSnapshotFormat
  std::uint32_t version = 0;  // kSessionSnapshotFormatVersion
  Chip8SessionSnapshotPayload payload;
  lumivar::ContentDigest payload_digest;

  friend bool operator==(const Chip8SessionSnapshot&, const Chip8SessionSnapshot&) = default;
};

// The payload's JSON form: members in document order for the snapshot text,
// in byte order of keys (nested objects too) for its canonical JSON.
void write_snapshot_payload(lumivar::JsonWriter& writer, const Chip8SessionSnapshotPayload& payload,
                            lumivar::MemberOrder order);

// The fingerprint of the payload's canonical JSON under kSnapshotPayloadDomain.
[[nodiscard]] lumivar::Result<lumivar::ContentDigest> snapshot_payload_digest(
    const Chip8SessionSnapshotPayload& payload);

// The snapshot bytes: compact JSON, members in document order.
[[nodiscard]] std::string snapshot_text(const Chip8SessionSnapshot& snapshot);

// Reads snapshot bytes: exactly the members above (in any order), white space
// allowed around tokens, nesting limited as for every JSON document. Errors
// are the JSON reader's, with their position.
[[nodiscard]] lumivar::Result<Chip8SessionSnapshot> read_session_snapshot(std::string_view text);

// The fingerprint under kEngineEvidenceDomain of the metric evidence of a
// machine at these counters: {"common": {"cycles", "frames", "termination":
// "Timeout", "boot_success": cycles != 0}, "capabilities": []}.
[[nodiscard]] lumivar::Result<lumivar::ContentDigest> engine_evidence_digest(std::uint64_t cycles,
                                                                             std::uint64_t frames);

}  // namespace chip8::bundle
