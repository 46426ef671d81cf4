#include "common/atomic_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/utf_string_conversions.h"
#include "testing/scoped_temp_dir.h"

namespace {

using quarn::test::ReadFileToString;
using quarn::test::ScopedTempDir;
using quarn::test::WriteStringToFile;

// The names in `dir` other than `keep`: what a write left beside its target.
std::vector<std::string> OtherNames(const std::string& dir, const std::string& keep) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(dir))) {
    const std::string name = entry.path().filename().string();
    if (name != keep)
      names.push_back(name);
  }
  return names;
}

TEST(AtomicFileTest, WritesAndReplacesWholeInBothForms) {
  ScopedTempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string path = dir.Append("record");
  std::string error;
  EXPECT_TRUE(base::WriteFileAtomically(path, "first", &error)) << error;
  EXPECT_EQ(ReadFileToString(path), "first");
  EXPECT_TRUE(base::WriteFileAtomically(base::UTF8ToUTF16(path), std::string(3 << 20, 'x')));
  EXPECT_EQ(ReadFileToString(path), std::string(3 << 20, 'x'));
  EXPECT_TRUE(base::WriteFileAtomically(path, "", &error)) << error;
  EXPECT_EQ(ReadFileToString(path), "");
  EXPECT_TRUE(OtherNames(dir.path(), "record").empty());
}

// A directory that does not exist: the step that failed is named, nothing is left anywhere.
TEST(AtomicFileTest, FailureSaysWhyAndLeavesNothing) {
  ScopedTempDir dir;
  ASSERT_FALSE(dir.path().empty());
  std::string error;
  EXPECT_FALSE(base::WriteFileAtomically(dir.Append("missing") + "/record", "data", &error));
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(OtherNames(dir.path(), "").empty());
  // A directory in the file's place is not replaced.
  ASSERT_TRUE(std::filesystem::create_directory(std::filesystem::path(dir.Append("taken"))));
  EXPECT_FALSE(base::WriteFileAtomically(dir.Append("taken"), "data", &error));
  EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(dir.Append("taken"))));
  EXPECT_TRUE(OtherNames(dir.path(), "taken").empty());
}

}  // namespace
