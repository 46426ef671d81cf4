#include "base/files/leftover_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "common/utf_string_conversions.h"
#include "gtest/gtest.h"
#include "testing/scoped_temp_dir.h"

namespace {

using base::IsLeftoverTemporaryOf;
using quarn::test::ReadFileToString;
using quarn::test::WriteStringToFile;

TEST(LeftoverFilesPosixTest, OnlyTheTemporarySuffixOfANamedFileCounts) {
  const struct {
    const char16_t* name;
    bool leftover;
  } cases[] = {
      {u"quarn_app.txt.a1B2c3", true},   {u"quarn_app.txt.XXXXXX", true},
      {u"quarn_app.txt", false},         {u"quarn_app.txt.a1B2c", false},
      {u"quarn_app.txt.a1B2c3d", false}, {u"quarn_app.txt.a1B2-3", false},
      {u"quarn_app.txtxa1B2c3", false},  {u"other.txt.a1B2c3", false},
      {u"quarn_app.txt.old.a1", false},  {u"quarn_app.txt..a1B2c", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsLeftoverTemporaryOf(c.name, u"quarn_app.txt"), c.leftover)
        << base::UTF16ToUTF8(c.name);
  EXPECT_FALSE(IsLeftoverTemporaryOf(u".a1B2c3", u""));
}

// What killed runs left is removed; the files themselves, other names, and a link or a
// directory that happens to carry such a name stay.
TEST(LeftoverFilesPosixTest, RemovesLeftoversOfTheNamedFilesOnly) {
  quarn::test::ScopedTempDir dir;
  ASSERT_FALSE(dir.path().empty());
  for (const char* name : {"quarn_app.txt", "quarn_app.txt.Ab12Cd", "quarn_app.exe.udinfo.zz99ZZ",
                           "quarn_installer.pid.000000", "keep.txt.Ab12Cd", "quarn_app.txt.old"}) {
    ASSERT_TRUE(WriteStringToFile(dir.Append(name), name));
  }
  ASSERT_EQ(
      symlink(dir.Append("keep.txt.Ab12Cd").c_str(), dir.Append("quarn_app.txt.LINK00").c_str()),
      0);
  ASSERT_EQ(mkdir(dir.Append("quarn_app.txt.DIR000").c_str(), 0700), 0);

  EXPECT_EQ(base::RemoveLeftoverTemporaries(
                base::UTF8ToUTF16(dir.path()),
                {u"quarn_app.txt", u"quarn_app.exe.udinfo", u"quarn_installer.pid"}),
            3);
  for (const char* gone :
       {"quarn_app.txt.Ab12Cd", "quarn_app.exe.udinfo.zz99ZZ", "quarn_installer.pid.000000"}) {
    struct stat info {};
    EXPECT_NE(lstat(dir.Append(gone).c_str(), &info), 0) << gone;
  }
  for (const char* kept : {"quarn_app.txt", "keep.txt.Ab12Cd", "quarn_app.txt.old",
                           "quarn_app.txt.LINK00", "quarn_app.txt.DIR000"}) {
    struct stat info {};
    EXPECT_EQ(lstat(dir.Append(kept).c_str(), &info), 0) << kept;
  }
  EXPECT_EQ(ReadFileToString(dir.Append("keep.txt.Ab12Cd")), "keep.txt.Ab12Cd");
  EXPECT_EQ(
      base::RemoveLeftoverTemporaries(base::UTF8ToUTF16(dir.Append("missing")), {u"quarn_app.txt"}),
      0);
  rmdir(dir.Append("quarn_app.txt.DIR000").c_str());
}

}  // namespace
