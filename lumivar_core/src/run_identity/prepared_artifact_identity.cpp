/*
 * Checks a run's artifact against the bundle's contract and builds the artifact identity from it.
 * Also gives the JSON form of the identity's encoding.
 */
#include "lumivar_core/run_identity/prepared_artifact_identity.hpp"

#include <format>
#include <string>

#include "lumivar_core/configuration/contract_forms.hpp"

namespace lumivar {

JsonValue to_json(const ArtifactEncoding& encoding) {
  // No extension means raw bytes, written as the bare string raw_bytes rather than an object.
  if (!encoding.extension) return JsonValue("raw_bytes");
  JsonObject object;
  object.emplace("extension", *encoding.extension);
  return JsonValue(std::move(object));
}

Result<void> check_artifact_contract(const ArtifactContract& contract, ByteView artifact) {
  // The contract's own bounds are checked first. A zero alignment is rejected before it could be
  // used as a divisor in the remainder test below.
  if (contract.max_length < contract.min_length) return fail("artifact minimum length exceeds maximum length");
  if (contract.alignment == 0) return fail("artifact alignment must be non-zero");
  const std::uint64_t length = artifact.size();
  if (length < contract.min_length) {
    return fail(std::format("artifact has {} bytes; minimum is {}", length, contract.min_length));
  }
  if (length > contract.max_length) {
    return fail(std::format("artifact has {} bytes; maximum is {}", length, contract.max_length));
  }
  // Example: with bounds 2..8 and alignment 4, a 6-byte artifact passes both length checks and
  // fails here, since 6 % 4 is 2.
  if (length % contract.alignment != 0) {
    return fail(std::format("artifact length {} is not aligned to {} bytes", length, contract.alignment));
  }
  return {};
}

Result<void> check_artifact_identity(const PreparedArtifactIdentity& identity) {
  if (auto checked = check_schema_id(identity.schema, "artifact identity"); !checked) return checked;
  // An absent extension passes; a present one made only of white space fails.
  if (identity.encoding.extension && trim_unicode_white_space(*identity.encoding.extension).empty()) {
    return fail("artifact encoding extension must not be empty");
  }
  return {};
}

Result<PreparedArtifactIdentity> prepare_artifact_identity(const ArtifactContract& contract, ByteView artifact) {
  if (auto checked = check_artifact_contract(contract, artifact); !checked) return std::unexpected(checked.error());
  // The bytes are copied, so the identity does not depend on the caller's buffer.
  PreparedArtifactIdentity identity{contract.schema, ArtifactEncoding{contract.encoding_extension},
                                    ByteString(artifact.begin(), artifact.end())};
  if (auto checked = check_artifact_identity(identity); !checked) return std::unexpected(checked.error());
  return identity;
}

}  // namespace lumivar
