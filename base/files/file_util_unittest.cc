#include "base/files/file_util.h"

#include <cstdio>
#include <string>

#include "common/utf_string_conversions.h"
#include "gtest/gtest.h"
#include "testing/scoped_temp_dir.h"

namespace {

using quarn::test::ReadFileToString;
using quarn::test::WriteStringToFile;

// A file that another process keeps open (on Windows its rename then fails) still gets its
// contents moved aside and starts again empty, where its holder sees it.
TEST(FileUtilTest, MoveContentsAsideEmptiesAHeldFile) {
  quarn::test::ScopedTempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string path = dir.Append("quarn_browser_updater.log");
  const std::string aside = dir.Append("quarn_browser_updater.log.old");
  ASSERT_TRUE(WriteStringToFile(path, "first line\nsecond line\n"));
  ASSERT_TRUE(WriteStringToFile(aside, "an older log\n"));
  FILE* holder = std::fopen(path.c_str(), "rb");
  ASSERT_NE(holder, nullptr);

  EXPECT_EQ(base::MoveContentsAside(base::UTF8ToUTF16(path), base::UTF8ToUTF16(aside), 1 << 20),
            base::AsideResult::kMoved);
  EXPECT_EQ(ReadFileToString(aside), "first line\nsecond line\n");
  EXPECT_EQ(ReadFileToString(path), "");
  EXPECT_EQ(std::fgetc(holder), EOF) << "the holder sees the emptied file";
  std::fclose(holder);

  // Only the first `max_bytes` are kept; the file is emptied all the same.
  ASSERT_TRUE(WriteStringToFile(path, "0123456789"));
  EXPECT_EQ(base::MoveContentsAside(base::UTF8ToUTF16(path), base::UTF8ToUTF16(aside), 4),
            base::AsideResult::kMoved);
  EXPECT_EQ(ReadFileToString(aside), "0123");
  EXPECT_EQ(ReadFileToString(path), "");

  EXPECT_EQ(base::MoveContentsAside(base::UTF8ToUTF16(dir.Append("missing")),
                                    base::UTF8ToUTF16(aside), 1 << 20),
            base::AsideResult::kFailed);
  EXPECT_EQ(ReadFileToString(aside), "0123") << "nothing changes when there is nothing to move";
}

}  // namespace
