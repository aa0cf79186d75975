/*
 * Turns live-input refusals into readable messages and applies accepted live key inputs to a
 * shared keypad. apply holds mutex_, checks the input against gate_, maps the input id to a key
 * index, then, under the keypad's own lock, sets or clears that key's bit. It also stamps the
 * accepted input with the frame the keypad currently records.
 */
#include "chip8_bundle/emulator_session/live_input_handle.hpp"

#include <format>
#include <string>
#include <type_traits>
#include <variant>

#include "chip8_bundle/contract/key_input_id.hpp"
#include "lumivar_core/error/message.hpp"

namespace chip8::bundle {

namespace {

std::string schema_text(const lumivar::SchemaRef& schema) {
  // Writes the quoted schema id followed by its version text.
  return std::format("{} {}", lumivar::quoted(schema.id), lumivar::to_string(schema.version));
}

}  // namespace

std::string live_input_refusal_message(const lumivar::LiveInputRefusal& refusal) {
  // Each refusal alternative gets its own message. InvalidLivePayload passes its message through
  // unchanged, and the final branch covers any other alternative using its input_id and message.
  return std::visit(
      [](const auto& r) -> std::string {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, lumivar::UndeclaredLiveInput>) {
          return std::format("CHIP-8 live input {} is not declared", lumivar::quoted(r.input_id));
        } else if constexpr (std::is_same_v<R, lumivar::LivePayloadSchemaMismatch>) {
          return std::format("CHIP-8 live input {} expects payload schema {}, got {}", lumivar::quoted(r.input_id),
                             schema_text(r.declared), schema_text(r.given));
        } else if constexpr (std::is_same_v<R, lumivar::InvalidLivePayload>) {
          return r.message;
        } else if constexpr (std::is_same_v<R, lumivar::LiveInstanceIdsExhausted>) {
          return "CHIP-8 live input instance IDs are exhausted";
        } else {
          return std::format("CHIP-8 live input {} has an unsupported coordinate: {}", lumivar::quoted(r.input_id),
                             r.message);
        }
      },
      refusal);
}

lumivar::Result<lumivar::AcceptedLiveInput> LiveInputHandle::apply(std::string_view input_id,
                                                                   lumivar::TypedInputPayload payload) {
  // The mutex keeps each gate submission and its keypad update together, one call at a time.
  std::lock_guard lock(mutex_);
  // The coordinate is replaced below by the frame the session last started.
  auto accepted = gate_.submit(input_id, std::move(payload), lumivar::InputCoordinate::frame(0));
  if (!accepted) return lumivar::fail(live_input_refusal_message(accepted.error()));
  // The parsed key index becomes the bit position in the 16-bit mask.
  const std::optional<std::uint8_t> key = parse_key_input_id(input_id);
  if (!key) return lumivar::fail("unsupported CHIP-8 key input");
  return keypad_->with_lock([&](LiveKeypad& keypad) -> lumivar::Result<lumivar::AcceptedLiveInput> {
                   const bool* pressed = accepted->payload.value.get_if<bool>();
                   // Only boolean payloads are accepted: true presses the key and false releases
                   // it.
                   if (pressed == nullptr) return lumivar::fail("CHIP-8 key payload must be boolean");
                   // For example, key 15 gives bit 0x8000. Pressing it on mask 0x0004 gives
                   // 0x8004, and releasing it clears only that bit, leaving 0x0004.
                   const auto bit = static_cast<std::uint16_t>(1u << *key);
                   keypad.mask = static_cast<std::uint16_t>(*pressed ? keypad.mask | bit : keypad.mask & ~bit);
                   // Replaces the placeholder frame 0 with the keypad's frame, read under the same
                   // lock as the mask update.
                   accepted->coordinate = lumivar::InputCoordinate::frame(keypad.frame);
                   return std::move(*accepted);
                 })
      .and_then([](lumivar::Result<lumivar::AcceptedLiveInput> applied) { return applied; });
}

}  // namespace chip8::bundle
