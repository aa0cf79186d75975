/*
 * Builds, checks, writes and reads the reference-run manifest. build_run_manifest copies the
 * request and identity out of the started record and derives the requested channels in canonical
 * order. validate_run_manifest checks the schema, the request, the optional prepared identity and
 * the limits, and validate_evidence_receipt_for matches an evidence receipt's schema version and
 * run details against the manifest. run_manifest_file_text writes the members in fixed document
 * order and adds a trailing newline, and read_run_manifest reads them back by field index.
 */
#include "lumivar_recorder/publication/run_manifest.hpp"

#include <format>
#include <utility>

#include "lumivar_core/configuration/contract_forms.hpp"
#include "lumivar_core/event/json_members.hpp"
#include "lumivar_core/event/normalized_event_json.hpp"
#include "lumivar_core/json/record_readers.hpp"
#include "lumivar_core/observation/observation_request_json.hpp"
#include "lumivar_core/run_identity/prepared_run_identity_json.hpp"
#include "lumivar_core/run_identity/prepared_run_identity_writer.hpp"

namespace lumivar::recorder {
namespace {

// Moves a successful result into `out`, or returns its error with `out` unchanged.
template <class T>
Result<void> store(Result<T> value, T& out) {
  if (!value) return std::unexpected(std::move(value.error()));
  out = std::move(*value);
  return {};
}

Result<std::vector<RecorderChannel>> read_channel_list(JsonReader& reader) {
  // Built once on first use, the spellings are indexed by channel index, so the index read_enum
  // returns is cast straight back to a RecorderChannel.
  static const std::array<std::string_view, kRecorderChannelCount> kSpellings = [] {
    std::array<std::string_view, kRecorderChannelCount> texts{};
    for (RecorderChannel channel : kRecorderChannels) texts[index_of(channel)] = spelling(channel);
    return texts;
  }();
  std::vector<RecorderChannel> channels;
  // Channels are taken in document order, with no check for order or repeats here.
  auto count = reader.read_array("a sequence", [&](std::size_t) -> Result<void> {
    auto index = reader.read_enum("enum RecorderChannel", kSpellings);
    if (!index) return std::unexpected(std::move(index.error()));
    channels.push_back(static_cast<RecorderChannel>(*index));
    return {};
  });
  if (!count) return std::unexpected(std::move(count.error()));
  return channels;
}

}  // namespace

// Walking kRecorderChannels keeps the result in canonical order whatever the request holds; an
// empty result means no channel was requested.
std::vector<RecorderChannel> requested_channels(const ObservationRequest& request) {
  std::vector<RecorderChannel> channels;
  for (RecorderChannel channel : kRecorderChannels) {
    if (is_requested(request, channel)) channels.push_back(channel);
  }
  return channels;
}

// Flags are indexed by channel index, so a repeated channel just sets the same flag again.
ChannelFlags requested_channel_flags(const std::vector<RecorderChannel>& channels) {
  ChannelFlags flags{};
  for (RecorderChannel channel : channels) flags[index_of(channel)] = true;
  return flags;
}

// started.request is dereferenced without a check, so the record must carry a request.
// machine_version is moved in.
ReferenceRunManifest build_run_manifest(const RunStartedRecord& started, std::string machine_version,
                                        const RecorderLimits& limits) {
  return ReferenceRunManifest{
      .schema = SchemaRef{std::string(kReferenceRunSchemaId), kReferenceRunSchemaVersion},
      .run_id = started.request->run_id,
      .machine_id = started.request->machine_id,
      .machine_version = std::move(machine_version),
      .request = started.request->observation,
      .prepared_observation_id = started.request->prepared_observation_id,
      .prepared_run_identity = started.request->prepared_run_identity,
      .requested_channels = requested_channels(started.request->observation),
      .limits = limits,
  };
}

Result<void> validate_run_manifest(const ReferenceRunManifest& manifest) {
  if (manifest.schema.id != kReferenceRunSchemaId || manifest.schema.version != kReferenceRunSchemaVersion) {
    return unsupported_schema_failure("reference-run", schema_id_and_version(manifest.schema));
  }
  // The request's own error message is kept after a prefix saying what was being checked.
  if (auto request = check_observation_request(manifest.request); !request) {
    return fail(std::format("invalid observation request: {}", request.error().message));
  }
  // The prepared identity is optional, but when present it must pass its own check and name the
  // same machine as the manifest.
  if (manifest.prepared_run_identity) {
    if (auto identity = check_prepared_run_identity(*manifest.prepared_run_identity); !identity) return identity;
    if (manifest.prepared_run_identity->machine_identity.machine_id != manifest.machine_id) {
      return fail("prepared run identity machine ID does not match the manifest");
    }
  }
  // Limits are checked last, so their result becomes the function's result once everything else
  // passes.
  return validate_recorder_limits(manifest.limits);
}

Result<void> validate_evidence_receipt_for(const EvidenceReceipt& receipt, const ReferenceRunManifest& manifest) {
  // Only the schema version is compared here, whereas the manifest's own check also compares the
  // schema id.
  if (receipt.schema_version != kEvidenceReceiptSchemaVersion) {
    return unsupported_schema_failure("evidence-receipt", std::format("version {}", to_string(receipt.schema_version)));
  }
  if (receipt.run_id != manifest.run_id) return fail("evidence receipt run ID does not match the manifest");
  if (receipt.machine_id != manifest.machine_id) return fail("evidence receipt machine ID does not match the manifest");
  if (receipt.machine_version != manifest.machine_version) {
    return fail("evidence receipt machine version does not match the manifest");
  }
  return {};
}

// Members are written by hand in the same order as read_run_manifest's field list, and the nested
// request and identity are also written in DocumentOrder.
Result<std::string> run_manifest_file_text(const ReferenceRunManifest& manifest) {
  JsonWriter writer(JsonStyle::pretty);
  writer.begin_object();
  writer.key("schema");
  write_schema_ref(writer, manifest.schema);
  writer.key("run_id");
  writer.write_string(manifest.run_id);
  writer.key("machine_id");
  writer.write_string(manifest.machine_id);
  writer.key("machine_version");
  writer.write_string(manifest.machine_version);
  writer.key("request");
  // write_json returns false when the request cannot be written as canonical JSON, and the whole
  // text is then dropped in favour of the failure.
  if (!write_json(writer, manifest.request, MemberOrder::DocumentOrder))
    return fail(std::string(kNonFiniteCanonicalJsonMessage));
  writer.key("prepared_observation_id");
  if (manifest.prepared_observation_id) {
    write_content_digest(writer, *manifest.prepared_observation_id);
  } else {
    writer.write_null();
  }
  writer.key("prepared_run_identity");
  if (manifest.prepared_run_identity) {
    if (!write_json(writer, *manifest.prepared_run_identity, MemberOrder::DocumentOrder))
      return fail(std::string(kNonFiniteCanonicalJsonMessage));
  } else {
    writer.write_null();
  }
  writer.key("requested_channels");
  writer.begin_array();
  for (RecorderChannel channel : manifest.requested_channels) writer.write_string(spelling(channel));
  writer.end_array();
  writer.key("limits");
  write_recorder_limits(writer, manifest.limits);
  writer.end_object();
  // The trailing newline ends the file text without being part of the JSON value.
  std::string text = writer.take();
  text.push_back('\n');
  return text;
}

Result<ReferenceRunManifest> read_run_manifest(JsonReader& reader) {
  // clang-format off
  static constexpr FieldSpec kFields[] = {
      {"schema"},  {"run_id"},           {"machine_id"}, {"machine_version"}, {"request"}, {"prepared_observation_id"},
      {"prepared_run_identity"}, {"requested_channels"}, {"limits"},
  };
  // clang-format on
  ReferenceRunManifest manifest;
  // Field indexes follow kFields, and the default case stands for field 8, limits.
  auto read = reader.read_object("struct ReferenceRunManifest", kFields, [&](std::size_t field) -> Result<void> {
    switch (field) {
      case 0: return read_schema_ref_into(reader, manifest.schema);
      case 1: return reader.read_string_into(manifest.run_id);
      case 2: return reader.read_string_into(manifest.machine_id);
      case 3: return reader.read_string_into(manifest.machine_version);
      case 4: return store(read_observation_request(reader), manifest.request);
      case 5:
        return reader.read_optional_into(manifest.prepared_observation_id, [&] { return read_content_digest(reader); });
      case 6:
        return reader.read_optional_into(manifest.prepared_run_identity,
                                         [&] { return read_prepared_run_identity(reader); });
      // Any list of known channel spellings is accepted, and nothing here compares it with the
      // request.
      case 7: return store(read_channel_list(reader), manifest.requested_channels);
      default: return store(read_recorder_limits(reader), manifest.limits);
    }
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return manifest;
}

}  // namespace lumivar::recorder
