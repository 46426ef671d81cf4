#include "common/file_path.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(FilePathTest, JoinPath) {
  const struct {
    std::u16string dir;
    std::u16string joined;
    const char* why;
  } cases[] = {
      {u"/home/u/data", u"/home/u/data/f.log", "one separator between"},
      {u"/home/u/data/", u"/home/u/data/f.log", "trailing separator not doubled"},
      {u"/home/u/data///", u"/home/u/data/f.log", "all trailing separators dropped"},
      {u"/", u"/f.log", "the root keeps its separator"},
      {u"//", u"/f.log", "repeated root"},
      {u"", u"f.log", "empty directory"},
      {u".", u"f.log", "current directory"},
      {u"./", u"f.log", "current directory with separator"},
      {u"rel", u"rel/f.log", "relative directory"},
      {u"C:", u"C:/f.log", "no drives on POSIX"},
      {u"a\\", u"a\\/f.log", "backslash is an ordinary character on POSIX"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(JoinPath(c.dir, u"f.log"), c.joined);
  }
}

TEST(FilePathTest, DirectoryWithSeparator) {
  EXPECT_EQ(DirectoryWithSeparator(u"/usr/bin/quarn_updater"), u"/usr/bin/");
  EXPECT_EQ(DirectoryWithSeparator(u"/quarn_updater"), u"/");
  EXPECT_EQ(DirectoryWithSeparator(u"quarn_updater"), u"");
  EXPECT_EQ(PathSeparator(), u'/');
}

// Unlike JoinPath, nothing is dropped: the updater's files keep the user directory as given.
TEST(FilePathTest, JoinWithSeparatorKeepsTheDirectoryAsItIs) {
  EXPECT_EQ(JoinWithSeparator("/home/u/data", "app.txt"), "/home/u/data/app.txt");
  EXPECT_EQ(JoinWithSeparator("/home/u/data/", "app.txt"), "/home/u/data//app.txt");
  EXPECT_EQ(JoinWithSeparator("", "app.txt"), "/app.txt");
}

}  // namespace
}  // namespace base
