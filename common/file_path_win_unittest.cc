#include "common/file_path.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(FilePathWinTest, JoinPath) {
  const struct {
    std::u16string dir;
    std::u16string joined;
    const char* why;
  } cases[] = {
      {u"C:\\Users\\u\\Data", u"C:\\Users\\u\\Data\\f.log", "one separator between"},
      {u"C:\\Users\\u\\Data\\", u"C:\\Users\\u\\Data\\f.log", "trailing separator not doubled"},
      {u"C:\\Data\\\\/", u"C:\\Data\\f.log", "all trailing separators dropped, either kind"},
      {u"C:/Users/u/Data/", u"C:/Users/u/Data\\f.log", "\"/\" read as a separator"},
      {u"C:\\", u"C:\\f.log", "a drive root keeps its separator"},
      {u"c:/", u"c:/f.log", "a root written with \"/\""},
      {u"C:\\\\", u"C:\\f.log", "repeated root separator"},
      {u"C:", u"C:f.log", "a bare drive gets no separator"},
      {u"\\", u"\\f.log", "root of the current drive"},
      {u"\\\\server\\share\\", u"\\\\server\\share\\f.log", "UNC share"},
      {u"", u"f.log", "empty directory"},
      {u".", u"f.log", "current directory"},
      {u".\\", u"f.log", "current directory with separator"},
      {u"rel", u"rel\\f.log", "relative directory"},
      {u"1:", u"1:\\f.log", "not a drive letter"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(JoinPath(c.dir, u"f.log"), c.joined);
  }
}

TEST(FilePathWinTest, SeparatorsAndDrives) {
  EXPECT_EQ(PathSeparator(), u'\\');
  EXPECT_TRUE(IsPathSeparator(u'\\'));
  EXPECT_TRUE(IsPathSeparator(u'/'));
  EXPECT_FALSE(IsPathSeparator(u':'));
  EXPECT_EQ(DriveLength(u"z:\\x"), 2u);
  EXPECT_EQ(DriveLength(u"C"), 0u);
  EXPECT_EQ(DriveLength(u"\\\\?\\C:\\"), 0u);
  EXPECT_EQ(DirectoryWithSeparator(u"C:\\Program Files\\Quarn\\updater.exe"),
            u"C:\\Program Files\\Quarn\\");
  EXPECT_EQ(DirectoryWithSeparator(u"C:/quarn/updater.exe"), u"C:/quarn/");
  EXPECT_EQ(DirectoryWithSeparator(u"updater.exe"), u"");
  EXPECT_EQ(JoinWithSeparator("C:\\data", "app.txt"), "C:\\data\\app.txt");
  EXPECT_EQ(JoinWithSeparator("C:\\data\\", "app.txt"), "C:\\data\\\\app.txt");
}

}  // namespace
}  // namespace base
