#pragma once
// The two wrappers of lower-level failures the recorder reports: operating
// system errors and encoding or parsing errors.

#include <format>
#include <string>
#include <string_view>

#include "lumivar_core/error/error.hpp"
#include "lumivar_recorder/file_system/file_system.hpp"

namespace lumivar::recorder {

// "segment I/O failed: <the system's error text>"
[[nodiscard]] inline std::unexpected<Error> io_failed(SystemError error) {
  return fail(std::format("segment I/O failed: {}", system_error_text(error)));
}

// "segment codec failed: <the encoder's or parser's message>"
[[nodiscard]] inline std::unexpected<Error> codec_failed(std::string_view message) {
  return fail(std::format("segment codec failed: {}", message));
}

}  // namespace lumivar::recorder
