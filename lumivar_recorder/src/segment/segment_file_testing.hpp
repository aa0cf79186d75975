#pragma once
// A reader of segment file framing for tests: it walks the markers and
// lengths without decoding any CBOR, so a test can count records and blocks
// and compare sizes independently of the writer.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "lumivar_core/value/byte_string.hpp"

namespace lumivar::recorder::testing {

struct SegmentBlock {
  std::uint64_t logical_bytes = 0;
  std::vector<ByteString> records;  // the CBOR of each record frame
};

struct SegmentFile {
  ByteString header;  // the start header's CBOR
  std::vector<SegmentBlock> blocks;
  ByteString summary;  // the end summary's CBOR
  std::uint64_t file_size = 0;

  [[nodiscard]] std::size_t record_count() const {
    std::size_t n = 0;
    for (const SegmentBlock& block : blocks) n += block.records.size();
    return n;
  }
  // The file size less the markers, the two CBOR items with their lengths and
  // the 20-byte block headers: the sum of the block payload lengths.
  [[nodiscard]] std::uint64_t size_less_framing() const {
    return file_size - 8 - header.size() - 20 * blocks.size() - 8 - summary.size();
  }
};

inline ByteString read_file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return ByteString(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Nothing when the framing is broken anywhere.
inline std::optional<SegmentFile> parse_segment_file(const ByteString& bytes) {
  std::size_t at = 0;
  auto take = [&](std::size_t n) -> std::optional<ByteView> {
    if (bytes.size() - at < n) return std::nullopt;
    ByteView view(bytes.data() + at, n);
    at += n;
    return view;
  };
  auto integer = [&](std::size_t n) -> std::optional<std::uint64_t> {
    auto view = take(n);
    if (!view) return std::nullopt;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < n; ++i) value |= std::uint64_t{(*view)[i]} << (8 * i);
    return value;
  };
  auto marker = [&](const char* four) {
    auto view = take(4);
    return view && std::memcmp(view->data(), four, 4) == 0;
  };
  auto item = [&]() -> std::optional<ByteString> {
    auto length = integer(4);
    if (!length) return std::nullopt;
    auto view = take(*length);
    if (!view) return std::nullopt;
    return ByteString(view->begin(), view->end());
  };

  SegmentFile file;
  file.file_size = bytes.size();
  if (!marker("LMS1")) return std::nullopt;
  auto header = item();
  if (!header) return std::nullopt;
  file.header = *header;
  while (bytes.size() - at >= 4 && std::memcmp(bytes.data() + at, "BLK1", 4) == 0) {
    at += 4;
    SegmentBlock block;
    auto logical = integer(8);
    auto length = integer(8);
    if (!logical || !length || bytes.size() - at < *length) return std::nullopt;
    block.logical_bytes = *logical;
    const std::size_t end = at + *length;
    while (at < end) {
      auto record = item();
      if (!record || at > end) return std::nullopt;
      block.records.push_back(*record);
    }
    file.blocks.push_back(std::move(block));
  }
  if (!marker("LMF1")) return std::nullopt;
  auto summary = item();
  if (!summary || at != bytes.size()) return std::nullopt;
  file.summary = *summary;
  return file;
}

// Whether `item` holds the CBOR text `key` directly followed by `value`.
inline bool has_member(const ByteString& item, std::string_view key, const ByteString& value) {
  ByteString needle;
  needle.push_back(static_cast<std::uint8_t>(0x60 | key.size()));
  needle.insert(needle.end(), key.begin(), key.end());
  needle.insert(needle.end(), value.begin(), value.end());
  return std::search(item.begin(), item.end(), needle.begin(), needle.end()) != item.end();
}

}  // namespace lumivar::recorder::testing
