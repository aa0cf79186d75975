#include "chip8_batch/job/collecting_sink.hpp"

#include <format>
#include <utility>

#include "lumivar_core/error/error.hpp"
#include "lumivar_core/json/json_reader.hpp"
#include "lumivar_core/receipt/evidence_receipt.hpp"

namespace chip8::batch {

lumivar::JsonValue written_tree(const std::function<void(lumivar::JsonWriter&)>& write) {
  lumivar::JsonWriter writer(lumivar::JsonStyle::canonical);
  write(writer);
  auto tree = lumivar::parse_json(writer.take());
  if (!tree) lumivar::fatal(std::format("written JSON does not read back: {}", tree.error().message));
  return std::move(*tree);
}

lumivar::Result<void> CollectingSink::emit(const lumivar::OwnedEmission& emission) {
  auto forwarded = forward_.emit(emission);
  if (forwarded) ++record_counts[static_cast<std::size_t>(emission.kind())];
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
    receipts.push_back(written_tree([&](lumivar::JsonWriter& w) { lumivar::write_capability_receipt(w, receipt); }));
  }
  forward_.record_capability_receipts(delivered);
}

}  // namespace chip8::batch
