#pragma once
// The downstream sink of a batch job. It is what execute_prepared's Python
// batch sink is with one collecting Python sink that never raises: every
// emission and list goes through the same Python sink set (batching and
// delivery report included) to a delivery that accepts it without an
// interpreter, and beside that it keeps what the collecting sink would keep:
// the capability outputs, the receipts as JSON texts and the record counts
// by kind, and the evidence receipt it was handed with its canonical text, so
// that the run result need not write that receipt again.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "lumivar_core/emission/emission_sink.hpp"
#include "lumivar_core/emission/owned_emission.hpp"
#include "lumivar_core/encoding/json_writer.hpp"
#include "lumivar_core/receipt/evidence_receipt.hpp"
#include "lumivar_core/value/json_value.hpp"
#include "lumivar_recorder/python_sink/python_batch_sink.hpp"
#include "lumivar_recorder/python_sink/python_delivery.hpp"
#include "lumivar_recorder/python_sink/python_sink_set.hpp"

namespace chip8::batch {

// One sink that accepts every delivery.
class AcceptingDelivery final : public lumivar::recorder::PythonDelivery {
 public:
  std::uint64_t sink_count() const override { return 1; }
  std::optional<lumivar::recorder::DeliveryFault> deliver(lumivar::recorder::PythonCallbackKind kind,
                                                          std::string_view json_text) override {
    (void)kind;
    (void)json_text;
    return std::nullopt;
  }
  // Only the sizes count towards the delivery report, so no text is written.
  bool reads_texts() const override { return false; }
};

inline constexpr std::size_t kEmissionKindCount = 8;

class CollectingSink final : public lumivar::EmissionSink {
 public:
  // `set` must outlive the sink.
  explicit CollectingSink(lumivar::recorder::PythonSinkSet& set) : forward_(set) {}

  [[nodiscard]] lumivar::Result<void> emit(const lumivar::OwnedEmission& emission) override;
  void record_capability_outputs(std::span<const lumivar::CapabilityOutput> outputs) override;
  void record_encoded_capability_output(const lumivar::CapabilityOutput& output, const std::string& json) override;
  void record_capability_receipts(std::span<const lumivar::CapabilityReceipt> receipts) override;

  std::vector<lumivar::CapabilityOutput> outputs;
  std::vector<std::string> receipts;                              // canonical JSON texts
  std::array<std::uint64_t, kEmissionKindCount> record_counts{};  // by EmissionKind
  std::optional<lumivar::EvidenceReceipt> evidence_receipt;       // as emitted, when it was
  std::string evidence_receipt_json;                              // its record's payload

 private:
  lumivar::recorder::PythonBatchSink forward_;
};

// The canonical JSON text `write` produces.
[[nodiscard]] std::string canonical_text(const std::function<void(lumivar::JsonWriter&)>& write);

}  // namespace chip8::batch
