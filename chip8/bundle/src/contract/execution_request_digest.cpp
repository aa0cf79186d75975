/*
 * Identifies an execution request by writing it as canonical JSON, fingerprinting that text under
 * kExecutionRequestDomain and tagging the result as a SHA-256 content digest; a failure at either
 * step comes back as an error.
 */
#include "chip8_bundle/contract/execution_request_digest.hpp"

#include "lumivar_core/digest/fingerprint.hpp"
#include "lumivar_core/encoding/json_writer.hpp"

namespace chip8::bundle {

lumivar::Result<lumivar::ContentDigest> execution_request_digest(const lumivar::ExecutionRequest& request) {
  lumivar::JsonWriter writer(lumivar::JsonStyle::canonical);
  if (!lumivar::write_execution_request(writer, request)) {
    return lumivar::fail("cannot convert value to canonical JSON: non-finite float");
  }
  auto digest = lumivar::fingerprint_canonical_json(kExecutionRequestDomain, writer.view());
  if (!digest) return std::unexpected(digest.error());
  return lumivar::ContentDigest::sha256(*digest);
}

}  // namespace chip8::bundle
