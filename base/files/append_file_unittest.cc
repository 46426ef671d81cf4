#include "base/files/append_file.h"

#include "base/files/file_util.h"
#include "common/utf_string_conversions.h"
#include "gtest/gtest.h"
#include "testing/temp_dir_test.h"

namespace base {
namespace {

using AppendOnlyFileTest = quarn::test::TempDirTest;

TEST_F(AppendOnlyFileTest, ClosedOrFailedFileStaysUsableAndReopens) {
  const std::u16string path = UTF8ToUTF16(Path("updater.log"));
  AppendOnlyFile file;
  EXPECT_FALSE(file.Write("x")) << "never opened";
  EXPECT_EQ(file.Size(), std::nullopt);
  file.Close();

  ASSERT_TRUE(file.Open(path));
  EXPECT_TRUE(file.Write("ab"));
  EXPECT_EQ(file.Size(), 2u);
  file.Close();
  file.Close();
  EXPECT_FALSE(file.IsOpen());
  EXPECT_FALSE(file.Write("x")) << "closed";
  EXPECT_EQ(file.Size(), std::nullopt);

  ASSERT_TRUE(file.Open(path)) << "reopened after a close";
  EXPECT_TRUE(file.Write("cd"));
  EXPECT_EQ(file.Size(), 4u);

  // A failed open still lets the earlier file go: on Windows it could not be deleted else.
  EXPECT_FALSE(file.Open(UTF8ToUTF16(Path("missing_dir")) + u"/f.log"));
  EXPECT_FALSE(file.IsOpen());
  EXPECT_FALSE(file.Write("x"));
  EXPECT_EQ(ReadFile("updater.log"), "abcd");
  EXPECT_TRUE(DeleteFilePath(path));
}

}  // namespace
}  // namespace base
