/*
 * Pins the exact CBOR bytes of the record writers. JSON values and structured values are checked
 * case by case against hex. One fully populated normalized event goes through an owned emission
 * and RecordedRecord, which fixes the outer one-entry map, the member order and the nulls for
 * absent members. A change in any writer's member order, width choice or union form shows up here
 * as a byte mismatch.
 */
#include "lumivar_recorder/segment/record_cbor.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "lumivar_core/encoding/hex_testing.hpp"
#include "lumivar_recorder/segment/recorded_record.hpp"

namespace lumivar::recorder {
namespace {

using lumivar::testing::from_hex;
using SV = StructuredValue;

// A fresh writer per value keeps each case's bytes separate, and overload resolution picks the
// record_cbor writer for the value's static type.
template <class T>
ByteString cbor_of(const T& value) {
  CborWriter writer;
  write_cbor(writer, value);
  return writer.take();
}

TEST(RecordCbor, JsonValues) {
  struct Case {
    JsonValue value;
    const char* hex;
  };
  // The integer cases sit at the edges of the short form. 23 still fits in the initial byte, 24
  // needs a one-byte argument, and -1 and -25 use the negative form with argument n - 1 (0 and
  // 24). Floats take the narrowest width that holds them exactly: 0.5 half, 100000.0 single and
  // 0.1 only double. The object case expects the keys in the order "a", "aa", "b", which is
  // bytewise; length-first ordering would put "b" before "aa".
  const Case cases[] = {
      {JsonValue(), "f6"},
      {JsonValue(true), "f5"},
      {JsonValue(0), "00"},
      {JsonValue(24), "18 18"},
      {JsonValue(std::numeric_limits<std::uint64_t>::max()), "1b ffffffffffffffff"},
      {JsonValue(-1), "20"},
      {JsonValue(-25), "38 18"},
      {JsonValue(0.5), "f9 3800"},
      {JsonValue(100000.0), "fa 47c35000"},
      {JsonValue(0.1), "fb 3fb999999999999a"},
      {JsonValue("a"), "61 61"},
      {JsonValue(JsonArray{}), "80"},
      {JsonValue(JsonArray{1, JsonArray{true}}), "82 01 81 f5"},
      // A byte array is the array of integers, not a CBOR byte string.
      {JsonValue::byte_array({0, 23, 24, 255}), "84 00 17 18 18 18 ff"},
      // Objects keep their (byte) key order.
      {JsonValue(JsonObject{{"b", 1}, {"a", 2}, {"aa", 3}}), "a3 61 61 02 62 6161 03 61 62 01"},
  };
  // Streaming the hex into the failure names the case that differed.
  for (const Case& c : cases) EXPECT_BYTES_EQ(from_hex(c.hex), cbor_of(c.value)) << c.hex;
}

TEST(RecordCbor, StructuredValuesAreExternallyTagged) {
  struct Case {
    StructuredValue value;
    const char* hex;
  };
  // Each variant becomes a one-entry map keyed by its variant name, except null, which is the bare
  // text. The variant name, not the CBOR major type, carries signedness: Signed 3 encodes as a
  // plain unsigned 3 under the Signed key. Nested values, such as array elements and map values,
  // are tagged the same way.
  const Case cases[] = {
      {SV::null(), "64 4e756c6c"},
      {SV::boolean(true), "a1 64 426f6f6c f5"},
      {SV::unsigned_integer(7), "a1 68 556e7369676e6564 07"},
      {SV::signed_integer(-3), "a1 66 5369676e6564 22"},
      {SV::signed_integer(3), "a1 66 5369676e6564 03"},
      {SV::floating(1.5), "a1 65 466c6f6174 f9 3e00"},
      {SV::text("x"), "a1 64 54657874 61 78"},
      // Byte data is an array of unsigned integers, never a byte string.
      {SV::bytes({1, 255}), "a1 65 4279746573 82 01 18ff"},
      {SV::array({SV::null()}), "a1 65 4172726179 81 64 4e756c6c"},
      {SV::map({{"k", SV::unsigned_integer(1)}}), "a1 63 4d6170 a1 61 6b a1 68 556e7369676e6564 01"},
  };
  for (const Case& c : cases) EXPECT_BYTES_EQ(from_hex(c.hex), cbor_of(c.value)) << c.hex;
}

// Every member is either set or deliberately left absent, and the extension forms of kind and
// space are included, so the expected bytes cover present and null optionals alike.
TEST(RecordCbor, NormalizedEventInDocumentOrder) {
  NormalizedEvent event;
  event.schema_version = {1, 0, 0};
  event.arch = "chip8";
  event.machine_version = "v1";
  event.run_id = "r";
  event.sequence = 5;
  event.step = 4;
  event.frame = 2;
  event.pc = SpaceAddress{"program", 512};
  event.instruction = EncodedValue{"be16", {0x12, 0xF0}, std::nullopt};
  event.kind = EventKind::extension_kind("x.k");
  event.reads.push_back(StateRead{StateLocation{StateSpaceTag::Register, "V0", std::nullopt, 8}, JsonValue(7)});
  event.writes.push_back(StateWrite{
      StateLocation{StateSpace::extension_member("bank"), std::nullopt, SpaceAddress{"ram", 3}, std::nullopt},
      std::nullopt, JsonValue(-2)});
  event.control_flow = ControlFlow{ControlFlowKind::Branch, std::nullopt, SpaceAddress{"program", 600}, true};
  event.io.push_back(IoEvent{"p", IoDirection::Output, IoChannelTag::Sound, JsonValue(JsonArray{1})});
  event.causes.push_back(Cause{1, CausalRelationTag::Data, "e"});
  event.extensions = JsonObject{{"a", JsonValue()}, {"b", "HALF"}};
  // Building the emission can fail, so the assertion stops the test before the dereference. The
  // emission must also outlive the RecordedRecord, which only points into it.
  auto emission = OwnedEmission::event(event);
  ASSERT_TRUE(emission);
  CborWriter writer;
  // of_emission yields a record for an event emission. The outer map with the variant name comes
  // from RecordedRecord::write_cbor, not from the event writer.
  RecordedRecord::of_emission(*emission)->write_cbor(writer);
  // The expected bytes fix the member order of the whole event tree, so a reordered writer fails
  // this comparison even when every value is right.
  EXPECT_BYTES_EQ(
      from_hex("a16f4e6f726d616c697a65644576656e74b26e736368656d615f76657273696f6ea3656d616a6f7201656d696e6f72006570"
               "617463680064617263686563686970386f6d616368696e655f76657273696f6e6276316672756e5f69646172687365717565"
               "6e6365056473746570046d6379636c655f6f725f7469636bf6656672616d6502627063a26573706163656770726f6772616d"
               "6576616c75651902006b696e737472756374696f6ea368656e636f64696e676462653136656279746573821218f067646563"
               "6f646564f6646b696e64a169657874656e73696f6e63782e6b65726561647381a2686c6f636174696f6ea465737061636568"
               "7265676973746572646e616d656256306761646472657373f66a77696474685f62697473086576616c756507667772697465"
               "7381a3686c6f636174696f6ea4657370616365a169657874656e73696f6e6462616e6b646e616d65f66761646472657373a2"
               "6573706163656372616d6576616c7565036a77696474685f62697473f6666265666f7265f6656166746572216c636f6e7472"
               "6f6c5f666c6f77a4646b696e64666272616e63686466726f6df662746fa26573706163656770726f6772616d6576616c7565"
               "1902586574616b656ef562696f81a464706f7274617069646972656374696f6e666f7574707574676368616e6e656c65736f"
               "756e646576616c756581016474726170f66663617573657381a36f736f757263655f73657175656e6365016872656c617469"
               "6f6e64646174616865766964656e636561656a657874656e73696f6e73a26161f661626448414c46"),
      writer.view());
}

}  // namespace
}  // namespace lumivar::recorder
