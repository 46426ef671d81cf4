#include <gtest/gtest.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "HttpClient/implement/platform/FileUtil.h"
#include "testing/temp_dir_test.h"

namespace {

// A fresh temporary directory, named in UTF-8 for the helpers.
class FileUtilWinTest : public quarn::test::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    base_ = temp_.path();
  }
  // The wide name that the system holds for `utf8_path`, to check what reached the disk.
  static std::filesystem::path Wide(const std::string& utf8_path) {
    return std::filesystem::path(std::u8string(utf8_path.begin(), utf8_path.end()));
  }

  std::string base_;  // the directory, without a trailing separator
};

TEST_F(FileUtilWinTest, NonAsciiNamesRoundTrip) {
  // é, 中文, Д, and U+1F600 (a surrogate pair in UTF-16).
  const std::string dir = base_ + "\\\xC3\xA9t\xC3\xA9\\\xE4\xB8\xAD\xE6\x96\x87 \xD0\x94\\";
  ASSERT_TRUE(CreateDirectories(dir));
  EXPECT_TRUE(DirExists(dir));
  EXPECT_TRUE(std::filesystem::is_directory(Wide(dir)));

  const std::string file = dir + "pkg \xF0\x9F\x98\x80.exe";
  const std::string content("MZ\0\r\n\x1A\xFF", 7);
  {
    FileHandle out;
    ASSERT_TRUE(out.Open(file, "wb"));
    EXPECT_EQ(out.Write(content.data(), content.size()), content.size());
    EXPECT_TRUE(out.Close());
  }
  EXPECT_TRUE(std::filesystem::is_regular_file(Wide(file))) << "the UTF-16 name on disk";
  EXPECT_TRUE(FileExists(file));
  EXPECT_FALSE(DirExists(file));
  EXPECT_EQ(FileSize(file), content.size());
  EXPECT_EQ(FileSize(dir), 0u) << "a directory has no size here";

  FileHandle in;
  ASSERT_TRUE(in.OpenAt(file, "rb", 2));
  char buffer[16] = {};
  EXPECT_EQ(in.Read(buffer, sizeof(buffer)), content.size() - 2);
  EXPECT_EQ(std::string(buffer, content.size() - 2), content.substr(2)) << "binary, unchanged";
  EXPECT_TRUE(in.Close());

  EXPECT_TRUE(RemoveFile(file));
  EXPECT_FALSE(FileExists(file));
  EXPECT_FALSE(RemoveFile(file));
  EXPECT_FALSE(RemoveFile(dir)) << "never a directory";
}

TEST_F(FileUtilWinTest, SeparatorsAndMalformedPaths) {
  const struct {
    std::string path;
    bool created;
    const char* why;
  } cases[] = {
      {base_ + "\\a\\b\\c", true, "backslashes"},
      {base_ + "\\d\\e\\", true, "ending in a backslash"},
      {base_ + "/f/g/", true, "\"/\" when no backslash follows"},
      {base_ + "\\h\\i\\\\", true, "a doubled final separator"},
      {base_ + "\\bad\xC3(", false, "malformed UTF-8 names no file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(CreateDirectories(c.path), c.created);
    EXPECT_EQ(DirExists(c.path), c.created);
  }
  EXPECT_TRUE(DirExists(base_ + "\\a\\"));
  EXPECT_TRUE(DirExists(base_ + "/a"));

  const std::string file = base_ + "\\a\\file.txt";
  FileHandle out;
  ASSERT_TRUE(out.Open(file, "wb"));
  out.Close();
  EXPECT_TRUE(FileExists(file));
  EXPECT_FALSE(FileExists(file + "\\")) << "a file named with a trailing separator is none";
  EXPECT_EQ(FileSize(file + "\\"), 0u);
  EXPECT_FALSE(out.Open(base_ + "\\bad\xC3(.txt", "wb"));

  // A level that cannot be made (a file stands there) is reported and ends the walk.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(CreateDirectories(file + "\\sub\\leaf"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "mkdir error:" + file + "\\sub\n");
}

TEST_F(FileUtilWinTest, StreamsAreNotInherited) {
  FileHandle handle;
  ASSERT_TRUE(handle.Open(base_ + "\\inherit.txt", "wb+"));
  const HANDLE os_handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(handle.get())));
  DWORD flags = 0;
  ASSERT_TRUE(GetHandleInformation(os_handle, &flags));
  EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, 0u);
  // A resume offset beyond 4 GiB needs the 64-bit seek, also on i686 (nothing is written).
  const int64_t offset = (int64_t{5} << 30) + 3;
  ASSERT_TRUE(handle.OpenAt(base_ + "\\inherit.txt", "rb+", offset));
  EXPECT_EQ(_ftelli64(handle.get()), offset);
}

// A second name of a file (a hard link) passes FILE_FLAG_OPEN_REPARSE_POINT: it is refused in
// every mode and by the helpers that read or write in place; the file keeps its bytes, and a
// whole-file write replaces the name without reaching the other file.
TEST_F(FileUtilWinTest, SecondNameOfAFileIsRefused) {
  const std::string victim = base_ + "\\victim";
  const std::string second = base_ + "\\second";
  {
    FileHandle out;
    ASSERT_TRUE(out.Open(victim, "wb"));
    ASSERT_EQ(out.Write("precious", 8), 8u);
    ASSERT_TRUE(out.Close());
  }
  EXPECT_TRUE(IsRegularFileOrMissing(victim)) << "one name only";
  ASSERT_TRUE(CreateHardLinkW(Wide(second).c_str(), Wide(victim).c_str(), nullptr));
  for (const char* mode : {"rb", "rb+", "wb", "wb+", "ab", "ab+"}) {
    FileHandle handle;
    std::string error;
    EXPECT_FALSE(handle.OpenRegular(second, mode, &error)) << mode;
    EXPECT_EQ(error, "it has more than one name (a hard link)") << mode;
  }
  std::string content;
  std::string error;
  EXPECT_EQ(ReadFileNoFollow(second, &content, &error), ReadResult::kFailed);
  EXPECT_EQ(error, "it has more than one name (a hard link)");
  EXPECT_FALSE(IsRegularFileOrMissing(second));
  EXPECT_FALSE(IsRegularFileOrMissing(victim)) << "both names are alike";
  EXPECT_TRUE(ReplaceFileContents(second, "new", &error)) << error;
  EXPECT_TRUE(IsRegularFileOrMissing(second));
  EXPECT_EQ(ReadFileNoFollow(victim, &content, &error), ReadResult::kRead) << error;
  EXPECT_EQ(content, "precious");
}

}  // namespace
