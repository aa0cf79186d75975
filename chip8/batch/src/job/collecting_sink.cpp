#include "chip8_batch/job/collecting_sink.hpp"

#include "lumivar_core/error/error.hpp"
#include "lumivar_core/json/json_reader.hpp"
#include "lumivar_core/receipt/evidence_receipt.hpp"

namespace chip8::batch {

lumivar::JsonValue written_tree(const std::function<void(lumivar::JsonWriter&)>& write) {
  lumivar::JsonWriter writer(lumivar::JsonStyle::canonical);
  write(writer);
  auto tree = lumivar::parse_json(writer.take());
  if (!tree) lumivar::fatal("written JSON does not read back: " + tree.error().message);
  return std::move(*tree);
}

lumivar::Result<void> CollectingSink::emit(const lumivar::OwnedEmission& emission) {
  (void)emission;
  return {};
}

void CollectingSink::record_capability_outputs(std::span<const lumivar::CapabilityOutput> delivered) {
  outputs.insert(outputs.end(), delivered.begin(), delivered.end());
}

void CollectingSink::record_capability_receipts(std::span<const lumivar::CapabilityReceipt> delivered) {
  for (const lumivar::CapabilityReceipt& receipt : delivered) {
    receipts.push_back(written_tree([&](lumivar::JsonWriter& w) { lumivar::write_capability_receipt(w, receipt); }));
  }
}

}  // namespace chip8::batch
