/*
 * Tests the path helpers: parent_directory and join_path against a table of texts, and
 * create_directories on the real file system inside a temporary directory, covering nested
 * creation, existing directories, the empty path, a symbolic link to a directory, a regular file
 * on the way or at the end, and a path holding a NUL byte.
 */
#include "lumivar_recorder/file_system/paths.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "lumivar_recorder/publication/recorded_run_testing.hpp"

namespace lumivar::recorder {
namespace {

TEST(Paths, ParentDirectoryIsJudgedFromTheText) {
  struct Case {
    const char* path;
    const char* parent;  // nullptr: none
  };
  // clang-format off
  const Case cases[] = {
      {"", nullptr},        {"/", nullptr},      {"///", nullptr},       {"run", ""},
      {"run/", ""},         {"a/b", "a"},        {"a/b/", "a"},          {"a//b", "a"},
      {"/a", "/"},          {"//a", "/"},        {"/a/b/c", "/a/b"},     {"./run", "."},
      {"../x/run", "../x"}, {".", ""},
  };
  // Each failure message names the path, so the failing row is known; ASSERT ends the test before
  // a missing parent is dereferenced.
  for (const Case& c : cases) {
    std::optional<std::string> parent = parent_directory(c.path);
    if (c.parent == nullptr) {
      EXPECT_FALSE(parent) << c.path;
    } else {
      ASSERT_TRUE(parent) << c.path;
      EXPECT_EQ(*parent, c.parent) << c.path;
    }
  }
  // An empty directory gives the name alone, and an existing trailing slash is not doubled.
  EXPECT_EQ(join_path("", "x"), "x");
  EXPECT_EQ(join_path("/", "x"), "/x");
  EXPECT_EQ(join_path("a", "x"), "a/x");
  EXPECT_EQ(join_path("a/", "x"), "a/x");
}

TEST(Paths, CreateDirectoriesMakesMissingAncestorsOnly) {
  testing::TemporaryDirectory root;
  // Three missing levels, each ancestor made in turn.
  ASSERT_TRUE(create_directories(posix_file_system(), root / "a/b/c"));
  EXPECT_TRUE(std::filesystem::is_directory(root / "a/b/c"));
  // An existing directory and the empty path both succeed without creating anything.
  EXPECT_TRUE(create_directories(posix_file_system(), root / "a/b"));
  EXPECT_TRUE(create_directories(posix_file_system(), ""));
  std::filesystem::create_directory_symlink(root / "a", root / "link");
  // is_directory follows the link, so d is made inside the real a/b.
  EXPECT_TRUE(create_directories(posix_file_system(), root / "link/b/d"));
  EXPECT_TRUE(std::filesystem::is_directory(root / "a/b/d"));
  std::ofstream(root / "file") << "x";
  // For file/sub the lstat itself fails with ENOTDIR; for file the path exists but is not a
  // directory.
  EXPECT_EQ(create_directories(posix_file_system(), root / "file/sub").error(), SystemError{ENOTDIR});
  EXPECT_EQ(create_directories(posix_file_system(), root / "file").error(), SystemError{ENOTDIR});
  // A NUL byte would shorten the path the system sees; it is refused.
  EXPECT_EQ(create_directories(posix_file_system(), root.path() + std::string("/x\0y", 4)).error(),
            SystemError{EINVAL});
}

}  // namespace
}  // namespace lumivar::recorder
// clang-format on
