#pragma once
// RecordedRecord: one record of a segment file, a tagged union whose variant
// matches its channel. It borrows the record from the emission (or the
// capability output) it came from: the recorder writes the record straight
// from that struct and takes its logical size from the canonical JSON the
// emission already carries.

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "lumivar_core/emission/emission_records.hpp"
#include "lumivar_core/emission/owned_emission.hpp"
#include "lumivar_core/encoding/cbor_writer.hpp"
#include "lumivar_core/error/error.hpp"
#include "lumivar_recorder/segment/recorder_channel.hpp"

namespace lumivar::recorder {

class RecordedRecord {
 public:
  // Variant order is channel order.
  using Payload = std::variant<const NormalizedEvent*, const NativeEvidenceRecord*, const InputApplication*,
                               const FrameArtifact*, const SnapshotEnvelope*, const CapabilityOutput*>;

  // The record of an event, native evidence, input-value evidence, frame or
  // snapshot emission; nothing for the other kinds. The emission must
  // outlive the record.
  [[nodiscard]] static std::optional<RecordedRecord> of_emission(const OwnedEmission& emission);
  [[nodiscard]] static RecordedRecord of_capability_output(const CapabilityOutput& output);

  [[nodiscard]] RecorderChannel channel() const { return static_cast<RecorderChannel>(payload_.index()); }
  // "NormalizedEvent", "NativeEvidence", "InputValueEvidence", "Frame",
  // "Snapshot" or "CapabilityOutput".
  [[nodiscard]] std::string_view variant_name() const;
  // The emission sequence number the payload carries; none for input-value
  // evidence and capability outputs.
  [[nodiscard]] std::optional<std::uint64_t> sequence() const;
  [[nodiscard]] const Payload& payload() const { return payload_; }

  // The check each variant gets before it is stored (native evidence,
  // input application, frame and snapshot envelope checks, the capability
  // output's schema against its ID); normalized events are not checked.
  [[nodiscard]] Result<void> validate() const;

  // The length of the canonical JSON of the externally tagged record
  // ({"NormalizedEvent": <event>}).
  [[nodiscard]] Result<std::uint64_t> logical_size() const;

  // {"<variant name>": <record>}, the record in its document order.
  void write_cbor(CborWriter& writer) const;

 private:
  RecordedRecord(Payload payload, std::string_view payload_json) : payload_(payload), payload_json_(payload_json) {}

  Payload payload_;
  // The payload's canonical JSON, when the emission carries it.
  std::string_view payload_json_;
};

}  // namespace lumivar::recorder
