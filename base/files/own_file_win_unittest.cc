#include "base/files/own_file_win.h"

#include <windows.h>

#include <string>

#include "common/scoped_handle_win.h"
#include "gtest/gtest.h"
#include "testing/scoped_temp_dir.h"
#include "testing/utf8_to_wide_win.h"

namespace {

using quarn::test::Utf8ToWide;

base::ScopedHandle OpenOwn(const std::string& path) {
  return base::ScopedHandle(
      CreateFileW(Utf8ToWide(path).c_str(), GENERIC_READ,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  base::kOwnFileOpenFlags | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

// A plain file is the user's own; a directory, and any name of a file that has a second one
// (a hard link), are not.
TEST(OwnFileWinTest, SecondNamesAndDirectoriesAreRefused) {
  quarn::test::ScopedTempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string file = dir.Append("quarn_browser_updater.log");
  ASSERT_TRUE(quarn::test::WriteStringToFile(file, "line\n"));
  {
    base::ScopedHandle own = OpenOwn(file);
    ASSERT_TRUE(own.valid());
    EXPECT_EQ(base::OwnFileRefusal(own.get()), "");
  }
  const std::string second = dir.Append("second");
  ASSERT_TRUE(CreateHardLinkW(Utf8ToWide(second).c_str(), Utf8ToWide(file).c_str(), nullptr));
  for (const std::string& name : {file, second}) {
    base::ScopedHandle linked = OpenOwn(name);
    ASSERT_TRUE(linked.valid()) << name;
    EXPECT_EQ(base::OwnFileRefusal(linked.get()), "it has more than one name (a hard link)")
        << name;
  }
  base::ScopedHandle directory = OpenOwn(dir.path());
  ASSERT_TRUE(directory.valid());
  EXPECT_EQ(base::OwnFileRefusal(directory.get()), "it is not a regular file");
}

}  // namespace
