#pragma once
// ReferenceRunManifest: the first file of a run directory. It names the run,
// the machine, what was observed (the request, the prepared observation's
// identity and the prepared run identity), which channels were requested and
// the recorder limits the segments were written under.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lumivar_core/emission/emission_records.hpp"
#include "lumivar_core/error/error.hpp"
#include "lumivar_core/json/json_reader.hpp"
#include "lumivar_core/observation/observation_request.hpp"
#include "lumivar_core/receipt/evidence_receipt.hpp"
#include "lumivar_core/run_identity/prepared_run_identity.hpp"
#include "lumivar_core/value/content_digest.hpp"
#include "lumivar_core/value/schema.hpp"
#include "lumivar_recorder/segment/recorder_channel.hpp"
#include "lumivar_recorder/segment/recorder_limits.hpp"
#include "lumivar_recorder/segment/segment_recorder.hpp"

namespace lumivar::recorder {

inline constexpr std::string_view kReferenceRunSchemaId = "lumivar.reference_run";
inline constexpr SchemaVersion kReferenceRunSchemaVersion{1, 1, 0};

// Members in document order.
struct ReferenceRunManifest {
  SchemaRef schema;
  std::string run_id;
  std::string machine_id;
  std::string machine_version;
  ObservationRequest request;
  std::optional<ContentDigest> prepared_observation_id;
  std::optional<PreparedRunIdentity> prepared_run_identity;
  std::vector<RecorderChannel> requested_channels;  // canonical order
  RecorderLimits limits;

  friend bool operator==(const ReferenceRunManifest&, const ReferenceRunManifest&) = default;
};

// The channels the request asks for, in canonical order.
[[nodiscard]] std::vector<RecorderChannel> requested_channels(const ObservationRequest& request);
[[nodiscard]] ChannelFlags requested_channel_flags(const std::vector<RecorderChannel>& channels);

// The manifest of a run from its run-started record and the recorder's own
// settings.
[[nodiscard]] ReferenceRunManifest build_run_manifest(const RunStartedRecord& started, std::string machine_version,
                                                      const RecorderLimits& limits);

// The schema, the observation request, the prepared run identity (and its
// machine ID against the manifest's) and the limits, in this order.
[[nodiscard]] Result<void> validate_run_manifest(const ReferenceRunManifest& manifest);

// An evidence receipt belongs in the manifest's run: schema version 2.1.0,
// then the run ID, machine ID and machine version.
[[nodiscard]] Result<void> validate_evidence_receipt_for(const EvidenceReceipt& receipt,
                                                         const ReferenceRunManifest& manifest);

// The pretty JSON file text: members in document order, nested documents in
// theirs, one line feed at the end. Fails only on a non-finite float inside a
// capability's parameters.
[[nodiscard]] Result<std::string> run_manifest_file_text(const ReferenceRunManifest& manifest);

// Members in any order, every one present; the two optional ones may be null.
[[nodiscard]] Result<ReferenceRunManifest> read_run_manifest(JsonReader& reader);

}  // namespace lumivar::recorder
