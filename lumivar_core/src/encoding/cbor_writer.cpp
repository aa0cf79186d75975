#include "lumivar_core/encoding/cbor_writer.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

namespace lumivar {

namespace {

void store_be(std::uint8_t* out, std::uint64_t value, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * (bytes - 1 - i)));
}

}  // namespace

std::optional<std::uint16_t> exact_half_bits(double value) {
  // Every half-precision value is a single-precision value, so a value that
  // single precision cannot hold is not a half either.
  const auto single = static_cast<float>(value);
  if (static_cast<double>(single) != value && !std::isnan(value)) return std::nullopt;
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(single);
  const auto sign = static_cast<std::uint16_t>((bits >> 16) & 0x8000);
  const std::uint32_t exponent_field = (bits >> 23) & 0xFF;
  const std::uint32_t mantissa = bits & 0x7FFFFF;
  if (exponent_field == 0xFF) {
    if (mantissa != 0) return std::nullopt;  // NaN: the caller writes its own form
    return static_cast<std::uint16_t>(sign | 0x7C00);
  }
  if (exponent_field == 0) {
    // Zero; a single-precision subnormal is far below the smallest half.
    if (mantissa != 0) return std::nullopt;
    return sign;
  }
  const int exponent = static_cast<int>(exponent_field) - 127;
  if (exponent > 15 || exponent < -24) return std::nullopt;
  if (exponent >= -14) {
    // Normal half: ten mantissa bits, the low thirteen of the single must be zero.
    if ((mantissa & 0x1FFF) != 0) return std::nullopt;
    return static_cast<std::uint16_t>(sign | (static_cast<std::uint32_t>(exponent + 15) << 10) | (mantissa >> 13));
  }
  // Subnormal half: the value is m * 2^-24 with m below 1024.
  const std::uint32_t significand = 0x800000 | mantissa;
  const auto shift = static_cast<std::uint32_t>(-exponent - 1);  // 14..23
  if ((significand & ((std::uint32_t{1} << shift) - 1)) != 0) return std::nullopt;
  return static_cast<std::uint16_t>(sign | (significand >> shift));
}

void CborWriter::grow(std::size_t n) {
  std::size_t capacity = std::max({size_ + n, buffer_.size() * 2, std::size_t{256}});
  buffer_.resize(capacity);
}

void CborWriter::write_head_long(CborMajor major, std::uint64_t argument) {
  std::uint8_t head[9];
  auto type = static_cast<std::uint8_t>(static_cast<std::uint8_t>(major) << 5);
  std::size_t size = cbor_head_size(argument);
  if (size == 1) {
    head[0] = static_cast<std::uint8_t>(type | argument);
  } else {
    // Additional information 24, 25, 26, 27 for 1, 2, 4, 8 argument bytes.
    std::size_t bytes = size - 1;
    head[0] = static_cast<std::uint8_t>(type | (24 + std::countr_zero(bytes)));
    store_be(head + 1, argument, bytes);
  }
  append(head, size);
}

void CborWriter::write_signed(std::int64_t value) {
  if (value >= 0) {
    write_head(CborMajor::unsigned_integer, static_cast<std::uint64_t>(value));
  } else {
    // -1 - value, computed without overflow for INT64_MIN.
    write_head(CborMajor::negative_integer, ~static_cast<std::uint64_t>(value));
  }
}

bool CborWriter::write_double(double value) {
  if (!std::isfinite(value)) return false;
  if (value == 0.0) value = 0.0;  // -0.0 compares equal and becomes +0.0
  std::uint8_t item[9];
  item[0] = 0xFB;
  store_be(item + 1, std::bit_cast<std::uint64_t>(value), 8);
  append(item, sizeof item);
  return true;
}

void CborWriter::write_float(double value) {
  std::uint8_t item[9];
  std::size_t size = 0;
  if (std::isnan(value)) {
    item[0] = 0xF9;
    store_be(item + 1, 0x7E00, 2);
    size = 3;
  } else if (std::optional<std::uint16_t> half = exact_half_bits(value)) {
    item[0] = 0xF9;
    store_be(item + 1, *half, 2);
    size = 3;
  } else if (const auto single = static_cast<float>(value); static_cast<double>(single) == value) {
    item[0] = 0xFA;
    store_be(item + 1, std::bit_cast<std::uint32_t>(single), 4);
    size = 5;
  } else {
    item[0] = 0xFB;
    store_be(item + 1, std::bit_cast<std::uint64_t>(value), 8);
    size = 9;
  }
  append(item, size);
}

void CborWriter::write_byte_array(ByteView bytes) {
  begin_array(bytes.size());
  // Each byte is one head (values below 24) or two (0x18 and the value).
  reserve(size_ + 2 * bytes.size());
  for (std::uint8_t b : bytes) {
    if (b < 24) {
      buffer_[size_++] = b;
    } else {
      buffer_[size_++] = 0x18;
      buffer_[size_++] = b;
    }
  }
}

void CborWriter::write_text_long(std::string_view text) {
  write_head(CborMajor::text_string, text.size());
  append(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

void CborWriter::write_bytes(ByteView bytes) {
  write_head(CborMajor::byte_string, bytes.size());
  append(bytes.data(), bytes.size());
}

ByteString CborWriter::take() {
  buffer_.resize(size_);
  ByteString bytes = std::move(buffer_);
  buffer_ = ByteString();
  size_ = 0;
  return bytes;
}

}  // namespace lumivar
