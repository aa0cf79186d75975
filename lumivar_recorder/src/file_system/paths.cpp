/*
 * Path text helpers: join_path and parent_directory work on the string alone, and
 * create_directories builds on them and on FileSystem calls, recursing to the parent before making
 * the path itself, so directories are made from the top down.
 */
#include "lumivar_recorder/file_system/paths.hpp"

#include <cerrno>

namespace lumivar::recorder {
namespace {

std::string_view without_trailing_slashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

}  // namespace

std::string join_path(std::string_view directory, std::string_view name) {
  if (directory.empty()) return std::string(name);
  std::string path(directory);
  if (path.back() != '/') path.push_back('/');
  path.append(name);
  return path;
}

std::optional<std::string> parent_directory(std::string_view path) {
  path = without_trailing_slashes(path);
  if (path.empty() || path == "/") return std::nullopt;
  const std::size_t slash = path.rfind('/');
  // A bare name such as "run" lives in the current directory, written as "".
  if (slash == std::string_view::npos) return std::string();
  std::string_view parent = path.substr(0, slash);
  // "/a" and "//a" live in the root.
  while (!parent.empty() && parent.back() == '/') parent.remove_suffix(1);
  if (parent.empty()) return std::string("/");
  return std::string(parent);
}

SystemResult<void> create_directories(FileSystem& file_system, const std::string& path) {
  if (path.empty()) return {};
  // A symbolic link to a directory counts as the directory, as for mkdir -p.
  SystemResult<bool> directory = file_system.is_directory(path);
  if (!directory) return std::unexpected(directory.error());
  if (*directory) return {};
  SystemResult<PathKind> kind = file_system.path_kind(path);
  if (!kind) return std::unexpected(kind.error());
  // Present but not a directory, such as a regular file or a dangling link, which path_kind does
  // not follow.
  if (*kind != PathKind::Missing) return std::unexpected(SystemError{ENOTDIR});
  // The recursion ends at an existing directory, at the root, or at a bare name whose parent ""
  // returns at once.
  if (std::optional<std::string> parent = parent_directory(path)) {
    if (SystemResult<void> made = create_directories(file_system, *parent); !made) return made;
  }
  SystemResult<void> made = file_system.create_directory(path);
  if (!made && made.error().code == EEXIST) {
    // Made by someone else meanwhile: fine if it is a directory now.
    SystemResult<bool> now = file_system.is_directory(path);
    // If the check fails or finds no directory, the original EEXIST is returned.
    if (now && *now) return {};
  }
  return made;
}

}  // namespace lumivar::recorder
