#include "base/files/leftover_files.h"

#include <windows.h>

#include <string>

#include "common/utf_string_conversions.h"
#include "gtest/gtest.h"
#include "testing/scoped_temp_dir.h"
#include "testing/utf8_to_wide_win.h"

namespace {

using base::IsLeftoverTemporaryOf;
using quarn::test::WriteStringToFile;

TEST(LeftoverFilesWinTest, OnlyTheTemporarySuffixOfANamedFileCounts) {
  const struct {
    const char16_t* name;
    bool leftover;
  } cases[] = {
      {u"quarn_app.txt.1234.5678901.0", true},
      {u"quarn_app.txt.1234.7", true},
      {u"quarn_app.txt", false},
      {u"quarn_app.txt.1234", false},
      {u"quarn_app.txt.1234.", false},
      {u"quarn_app.txt..7", false},
      {u"quarn_app.txt.12a4.7", false},
      {u"quarn_app.txt.old", false},
      {u"other.txt.1234.7", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsLeftoverTemporaryOf(c.name, u"quarn_app.txt"), c.leftover)
        << base::UTF16ToUTF8(c.name);
}

TEST(LeftoverFilesWinTest, RemovesLeftoversOfTheNamedFilesOnly) {
  quarn::test::ScopedTempDir dir;
  ASSERT_FALSE(dir.path().empty());
  for (const char* name : {"quarn_app.txt", "quarn_app.txt.12.34.0", "quarn_app.exe.udinfo.56.1",
                           "keep.txt.12.34.0"}) {
    ASSERT_TRUE(WriteStringToFile(dir.Append(name), name));
  }
  ASSERT_TRUE(
      CreateDirectoryW(quarn::test::Utf8ToWide(dir.Append("quarn_app.txt.9.9")).c_str(), nullptr));
  EXPECT_EQ(base::RemoveLeftoverTemporaries(base::UTF8ToUTF16(dir.path()),
                                            {u"quarn_app.txt", u"quarn_app.exe.udinfo"}),
            2);
  for (const char* gone : {"quarn_app.txt.12.34.0", "quarn_app.exe.udinfo.56.1"})
    EXPECT_EQ(GetFileAttributesW(quarn::test::Utf8ToWide(dir.Append(gone)).c_str()),
              INVALID_FILE_ATTRIBUTES)
        << gone;
  for (const char* kept : {"quarn_app.txt", "keep.txt.12.34.0", "quarn_app.txt.9.9"})
    EXPECT_NE(GetFileAttributesW(quarn::test::Utf8ToWide(dir.Append(kept)).c_str()),
              INVALID_FILE_ATTRIBUTES)
        << kept;
  RemoveDirectoryW(quarn::test::Utf8ToWide(dir.Append("quarn_app.txt.9.9")).c_str());
}

}  // namespace
