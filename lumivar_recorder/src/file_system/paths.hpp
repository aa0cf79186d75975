#pragma once
// Path text handling for run directories: joining, the parent directory of a
// path and creating a directory with its missing ancestors. Paths are kept as
// the caller wrote them (relative or absolute); nothing is resolved.

#include <optional>
#include <string>
#include <string_view>

#include "lumivar_recorder/file_system/file_system.hpp"

namespace lumivar::recorder {

// `directory` and `name` with one '/' between them; an empty directory is the
// current one, so the result is `name` alone.
[[nodiscard]] std::string join_path(std::string_view directory, std::string_view name);

// The directory a path's last component lives in, judged from the text:
// "a/b" -> "a", "/a" -> "/", "a/b/" -> "a", and a bare name -> "" (the
// current directory). The empty path and the root have none.
[[nodiscard]] std::optional<std::string> parent_directory(std::string_view path);

// Creates the directory and any missing ancestors (mkdir -p); an existing
// directory is fine, anything else already there is ENOTDIR. An empty path is
// the current directory, which exists.
[[nodiscard]] SystemResult<void> create_directories(FileSystem& file_system, const std::string& path);

}  // namespace lumivar::recorder
