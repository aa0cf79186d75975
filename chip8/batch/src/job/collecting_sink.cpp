/*
 * Forwards every emission and capability list to a PythonBatchSink and keeps a copy beside it.
 * canonical_text wraps a canonical-style JsonWriter and returns its text, which both the receipts
 * here and JobRunner::run use.
 */
#include "chip8_batch/job/collecting_sink.hpp"

#include <utility>

namespace chip8::batch {

std::string canonical_text(const std::function<void(lumivar::JsonWriter&)>& write) {
  lumivar::JsonWriter writer(lumivar::JsonStyle::canonical);
  write(writer);
  return writer.take();
}

// The forward goes first: when it fails, its error is returned and the record is neither counted
// nor kept.
lumivar::Result<void> CollectingSink::emit(const lumivar::OwnedEmission& emission) {
  auto forwarded = forward_.emit(emission);
  if (!forwarded) return forwarded;
  ++record_counts[static_cast<std::size_t>(emission.kind())];
  if (emission.kind() == lumivar::EmissionKind::EvidenceReceipt) {
    // A later evidence receipt replaces an earlier one; JobRunner::run reuses the kept text only
    // when the settled result holds an equal receipt.
    evidence_receipt = emission.get<lumivar::EvidenceReceipt>();
    evidence_receipt_json.assign(emission.payload_json());
  }
  return forwarded;
}

void CollectingSink::record_capability_outputs(std::span<const lumivar::CapabilityOutput> delivered) {
  outputs.insert(outputs.end(), delivered.begin(), delivered.end());
  forward_.record_capability_outputs(delivered);
}

void CollectingSink::record_encoded_capability_output(const lumivar::CapabilityOutput& output,
                                                      const std::string& json) {
  outputs.push_back(output);
  forward_.record_encoded_capability_output(output, json);
}

void CollectingSink::record_capability_receipts(std::span<const lumivar::CapabilityReceipt> delivered) {
  for (const lumivar::CapabilityReceipt& receipt : delivered) {
    receipts.push_back(canonical_text([&](lumivar::JsonWriter& w) { lumivar::write_capability_receipt(w, receipt); }));
  }
  forward_.record_capability_receipts(delivered);
}

}  // namespace chip8::batch
