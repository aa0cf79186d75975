#pragma once
// The downstream sink of a batch job: keeps what a collecting Python sink
// would receive beside the stream (capability outputs, receipts as JSON
// trees) and accepts every record without keeping it.

#include <functional>
#include <span>
#include <vector>

#include "lumivar_core/emission/emission_sink.hpp"
#include "lumivar_core/encoding/json_writer.hpp"
#include "lumivar_core/value/json_value.hpp"

namespace chip8::batch {

class CollectingSink final : public lumivar::EmissionSink {
 public:
  [[nodiscard]] lumivar::Result<void> emit(const lumivar::OwnedEmission& emission) override;
  void record_capability_outputs(std::span<const lumivar::CapabilityOutput> outputs) override;
  void record_capability_receipts(std::span<const lumivar::CapabilityReceipt> receipts) override;

  std::vector<lumivar::CapabilityOutput> outputs;
  std::vector<lumivar::JsonValue> receipts;
};

// The tree of the JSON text `write` produces with a canonical writer: the
// same members, order and values that text gives a JSON parser, so a value
// built from the tree equals the one parsed from the text.
[[nodiscard]] lumivar::JsonValue written_tree(const std::function<void(lumivar::JsonWriter&)>& write);

}  // namespace chip8::batch
