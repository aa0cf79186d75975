/*
 * Turns one machine event of an observed step into a NativeEvent made of the native event schema
 * reference, the kind's name and a JSON payload picked by kind. payload_of maps each kind to its
 * fields. For memory writes it also looks up the before and after bytes in the step's recorded
 * writes.
 */
#include "chip8_bundle/trace/native_event.hpp"

#include <utility>

#include "lumivar_core/error/error.hpp"

namespace chip8::bundle {

namespace {

using lumivar::JsonArray;
using lumivar::JsonObject;
using lumivar::JsonValue;

JsonValue number(std::uint64_t value) { return JsonValue(value); }

// Each byte becomes its own JSON number, in memory order.
JsonArray byte_array(const std::vector<std::uint8_t>& bytes) {
  JsonArray array;
  array.reserve(bytes.size());
  for (const std::uint8_t b : bytes) array.emplace_back(std::uint64_t{b});
  return array;
}

// Kinds that carry no data get an empty object, and every other kind copies only the fields that
// belong to it.
JsonObject payload_of(const ObservedStep& step, const MachineEvent& event) {
  using Kind = MachineEvent::Kind;
  // clang-format off
  switch (event.kind) {
    case Kind::ClearScreen:
    case Kind::KeyWaitEntered:
    case Kind::StackPush:
    case Kind::StackPop:
    case Kind::HiresEnabled:
    case Kind::LoresEnabled:
      return {};
    case Kind::Jump:
    case Kind::Call:
      return {{"from", number(event.from)}, {"to", number(event.to)}};
    case Kind::Return:
      return {{"to", number(event.to)}};
    case Kind::Draw:
      return {{"collision", JsonValue(event.collision)},
              {"n", number(event.n)},
              {"x", number(event.x)},
              {"y", number(event.y)}};
    case Kind::KeyWaitResolved:
      return {{"key", number(event.key)}};
    case Kind::TimerSet:
      // Timer 0 is named "delay" and any other value "sound".
      return {{"timer", JsonValue(event.timer == 0 ? "delay" : "sound")}, {"value", number(event.value)}};
    case Kind::MemoryWrite: {
      JsonObject payload{{"addr", number(event.address)}, {"len", number(event.length)}};
      // The first recorded write that starts at the event's address supplies the bytes. If none
      // matches, the payload holds only addr and len.
      for (const MemoryWrite& write : step.writes) {
        if (write.address != event.address) continue;
        payload.emplace("after", byte_array(write.after));
        payload.emplace("before", byte_array(write.before));
        break;
      }
      return payload;
    }
    case Kind::ScrollDown:
    case Kind::ScrollUp:
      return {{"rows", number(event.rows)}};
    case Kind::ScrollRight:
    case Kind::ScrollLeft:
      // Horizontal scrolls always report 4 pixels. The number is fixed here and not taken from the
      // event.
      return {{"pixels", number(4)}};
    case Kind::InvalidOpcode:
      return {{"opcode", number(event.opcode)}, {"pc", number(event.pc)}};
  }
  // clang-format on
  lumivar::fatal("machine event kind out of range");
}

}  // namespace

NativeEvent native_event(const ObservedStep& step, const MachineEvent& event) {
  return NativeEvent{
      .schema = lumivar::SchemaRef{std::string(kNativeEventSchemaId), kNativeEventSchemaVersion},
      .kind = std::string(machine_event_name(event.kind)),
      .payload = JsonValue(payload_of(step, event)),
  };
}

}  // namespace chip8::bundle
