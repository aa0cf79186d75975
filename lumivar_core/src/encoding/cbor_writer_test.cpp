#include "lumivar_core/encoding/cbor_writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "lumivar_core/encoding/hex_testing.hpp"

namespace lumivar {
namespace {

using testing::from_hex;

TEST(CborWriter, FloatsTakeTheShortestExactPrecision) {
  struct Case {
    double value;
    const char* hex;
  };
  const Case cases[] = {
      {0.0, "f9 0000"},
      {-0.0, "f9 8000"},
      {1.0, "f9 3c00"},
      {1.5, "f9 3e00"},
      {-2.0, "f9 c000"},
      {65504.0, "f9 7bff"},                // largest half
      {5.960464477539063e-08, "f9 0001"},  // smallest half subnormal
      {6.103515625e-05, "f9 0400"},        // smallest half normal
      {65536.0, "fa 47800000"},            // past the half range
      {100000.0, "fa 47c35000"},
      {1.0 + 1.0 / 1024, "f9 3c01"},
      {1.0 + 1.0 / 2048, "fa 3f801000"},        // one mantissa bit too many for a half
      {2.9802322387695312e-08, "fa 33000000"},  // below the smallest half
      {3.4028234663852886e38, "fa 7f7fffff"},   // largest single
      {0.1, "fb 3fb999999999999a"},
      {1.0 / 3, "fb 3fd5555555555555"},
      {1e300, "fb 7e37e43c8800759c"},
      {std::numeric_limits<double>::denorm_min(), "fb 0000000000000001"},
      {std::numeric_limits<double>::infinity(), "f9 7c00"},
      {-std::numeric_limits<double>::infinity(), "f9 fc00"},
      {std::numeric_limits<double>::quiet_NaN(), "f9 7e00"},
      {-std::numeric_limits<double>::quiet_NaN(), "f9 7e00"},
  };
  for (const Case& c : cases) {
    CborWriter writer;
    writer.write_float(c.value);
    EXPECT_BYTES_EQ(from_hex(c.hex), writer.view()) << c.value;
  }
}

// Every half-precision pattern that is a number decodes to a value the
// writer gives back as the same two bytes.
TEST(CborWriter, EveryFiniteHalfRoundTrips) {
  for (std::uint32_t bits = 0; bits <= 0xFFFF; ++bits) {
    const std::uint32_t exponent = (bits >> 10) & 0x1F;
    if (exponent == 0x1F) continue;  // infinities and NaN
    const std::uint32_t mantissa = bits & 0x3FF;
    double value =
        exponent == 0 ? std::ldexp(mantissa, -24) : std::ldexp(1024 + mantissa, static_cast<int>(exponent) - 25);
    if (bits & 0x8000) value = -value;
    ASSERT_EQ(exact_half_bits(value), static_cast<std::uint16_t>(bits)) << bits;
  }
}

TEST(CborWriter, ByteArraysAreArraysOfUnsignedIntegers) {
  CborWriter writer;
  writer.write_byte_array(ByteString{0, 23, 24, 255});
  EXPECT_BYTES_EQ(from_hex("84 00 17 1818 18ff"), writer.view());
  writer.clear();
  writer.write_byte_array(ByteString(24, 1));
  EXPECT_EQ(writer.view()[0], 0x98);
  EXPECT_EQ(writer.view()[1], 24);
  EXPECT_EQ(writer.size(), 26u);
}

}  // namespace
}  // namespace lumivar
