#pragma once
// Reading an enumeration written as its JSON spelling, for enumerations whose
// enumerators run from 0 to N - 1 and have a spelling() overload. The
// spellings are gathered once, in enumerator order, so the error of an
// unknown text lists them the way read_enum does for any other table.

#include <array>
#include <cstddef>
#include <string_view>
#include <utility>

#include "lumivar_core/error/error.hpp"
#include "lumivar_core/json/json_reader.hpp"

namespace lumivar {

template <class Enum, std::size_t N>
[[nodiscard]] Result<void> read_spelled_enum_into(JsonReader& reader, std::string_view expecting, Enum& out) {
  static const std::array<std::string_view, N> spellings = [] {
    std::array<std::string_view, N> texts{};
    for (std::size_t i = 0; i < N; ++i) texts[i] = spelling(static_cast<Enum>(i));
    return texts;
  }();
  auto index = reader.read_enum(expecting, spellings);
  if (!index) return std::unexpected(std::move(index.error()));
  out = static_cast<Enum>(*index);
  return {};
}

}  // namespace lumivar
