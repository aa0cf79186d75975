#pragma once
// Where a session stands in its lifecycle: "fresh" after creation and reset,
// "incremental" after stepping, "terminal" once it can only be reset. Session
// snapshots record it by its text form.

#include <array>
#include <cstdint>
#include <string_view>

namespace chip8::bundle {

enum class SessionLifecycle : std::uint8_t { Fresh = 0, Incremental = 1, Terminal = 2 };

// The text forms, indexed by value.
inline constexpr std::array<std::string_view, 3> kSessionLifecycleSpellings = {"fresh", "incremental", "terminal"};

// "fresh", "incremental", "terminal"
[[nodiscard]] std::string_view spelling(SessionLifecycle lifecycle);

}  // namespace chip8::bundle
