/*
 * Converts resolved input schedule entries into ScheduledKeyInput records and moves those records
 * to and from JSON. resolve_key_schedule validates each entry's coordinate, frame, input ID and
 * payload, and keeps schedule order. to_json, write_scheduled_key_input and
 * read_scheduled_key_input handle the same four members, and the writer can emit them in declared
 * order or key order.
 */
#include "chip8_bundle/contract/key_schedule.hpp"

#include <format>
#include <string>

#include "chip8_bundle/contract/key_input_id.hpp"

namespace chip8::bundle {

lumivar::JsonValue to_json(const ScheduledKeyInput& input) {
  lumivar::JsonObject object;
  object.emplace("ordinal", input.ordinal);
  object.emplace("frame", input.frame);
  // Widened to the same unsigned 64-bit type as the other numeric members.
  object.emplace("key", static_cast<std::uint64_t>(input.key));
  object.emplace("active", input.active);
  return lumivar::JsonValue(std::move(object));
}

void write_scheduled_key_input(lumivar::JsonWriter& writer, const ScheduledKeyInput& input,
                               lumivar::MemberOrder order) {
  // Frame and key sit next to each other in both orders, so one lambda writes both.
  const auto write_ordinal = [&] {
    writer.key("ordinal");
    writer.write_u64(input.ordinal);
  };
  const auto write_frame_and_key = [&] {
    writer.key("frame");
    writer.write_u64(input.frame);
    writer.key("key");
    writer.write_u64(input.key);
  };
  const auto write_active = [&] {
    writer.key("active");
    writer.write_bool(input.active);
  };
  // Declared order: ordinal, frame, key, active; key order: active, frame, key, ordinal.
  writer.begin_object();
  // Any order other than DocumentOrder writes key order, e.g.
  // {"active":true,"frame":3,"key":10,"ordinal":0}.
  if (order == lumivar::MemberOrder::DocumentOrder) {
    write_ordinal();
    write_frame_and_key();
    write_active();
  } else {
    write_active();
    write_frame_and_key();
    write_ordinal();
  }
  writer.end_object();
}

lumivar::Result<ScheduledKeyInput> read_scheduled_key_input(lumivar::JsonReader& reader) {
  static constexpr lumivar::FieldSpec kFields[] = {{"ordinal"}, {"frame"}, {"key"}, {"active"}};
  ScheduledKeyInput input;
  // The field index passed to the callback is the position in kFields, so the switch cases must
  // follow that list.
  auto read = reader.read_object("struct ScheduledKeyInput", kFields, [&](std::size_t field) -> lumivar::Result<void> {
    switch (field) {
      case 0: return reader.read_u64_into(input.ordinal);
      case 1: return reader.read_u64_into(input.frame);
      case 2: {
        if (auto key = reader.read_u8_into(input.key); !key) return key;
        // A u8 can hold 16 to 255, so the range is checked after reading: 15 is accepted, 16 is
        // refused.
        if (input.key >= kKeyInputCount) return reader.fail("CHIP-8 key must be between 0 and 15");
        return {};
      }
      default: return reader.read_bool_into(input.active);
    }
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return input;
}

lumivar::Result<std::vector<ScheduledKeyInput>> resolve_key_schedule(std::span<const lumivar::ScheduledInput> entries,
                                                                     std::uint64_t frame_limit) {
  std::vector<ScheduledKeyInput> schedule;
  schedule.reserve(entries.size());
  // The first entry that fails ends the whole resolution with its error; an empty span yields an
  // empty schedule.
  for (const lumivar::ScheduledInput& entry : entries) {
    const auto* frame = entry.coordinate.get_if<lumivar::FrameCoordinate>();
    if (frame == nullptr) {
      return lumivar::fail(std::format("CHIP-8 input {} must use a frame coordinate", entry.input_id));
    }
    // frame_limit is exclusive: with limit 10, frames 0 to 9 pass and 10 fails; a limit of 0
    // refuses every entry.
    if (frame->frame >= frame_limit) {
      return lumivar::fail(std::format("CHIP-8 input {} targets frame {}, outside frame limit {}", entry.input_id,
                                       frame->frame, frame_limit));
    }
    const std::optional<std::uint8_t> key = parse_key_input_id(entry.input_id);
    if (!key) return lumivar::fail(std::format("unsupported CHIP-8 input ID {}", entry.input_id));
    const auto* active = entry.payload.value.get_if<bool>();
    if (active == nullptr) {
      return lumivar::fail(std::format("CHIP-8 input {} payload must be boolean", entry.input_id));
    }
    // The entry's ordinal is carried over so each key change can be traced to its schedule entry.
    schedule.push_back(ScheduledKeyInput{entry.ordinal, frame->frame, *key, *active});
  }
  return schedule;
}

}  // namespace chip8::bundle
