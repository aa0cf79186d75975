#pragma once
// Reading a published run directory back and checking it: the manifest, the
// evidence receipt against the manifest, a publishable recorder receipt that
// agrees with the evidence receipt, and per channel as many segment files as
// the recorder receipt counts.

#include <string>

#include "lumivar_core/error/error.hpp"
#include "lumivar_recorder/file_system/file_system.hpp"

namespace lumivar::recorder {

[[nodiscard]] Result<void> verify_published_run(FileSystem& file_system, const std::string& run_directory);

}  // namespace lumivar::recorder
