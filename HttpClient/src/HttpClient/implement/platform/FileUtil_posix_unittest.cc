// POSIX file kinds and names (symbolic links, FIFOs, "\" as a name character) and
// descriptor-level behaviour of FileHandle (close-on-exec).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "HttpClient/implement/platform/FileUtil.h"
#include "testing/temp_dir_test.h"

namespace {

using FileUtilPosixTest = quarn::test::TempDirTest;

// A stream that cannot seek fails OpenAt and is not left open.
TEST_F(FileUtilPosixTest, OpenAtUnseekableCloses) {
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  FileHandle handle;
  // "r+" on a FIFO opens at once (it is its own writer) but cannot seek.
  EXPECT_FALSE(handle.OpenAt(Path("fifo"), "rb+", 0));
  EXPECT_FALSE(handle.IsOpen());
}

TEST_F(FileUtilPosixTest, DescriptorNotInherited) {
  WriteFile("data", "x");
  for (const char* mode : {"rb", "rb+", "wb+", "ab+"}) {
    FileHandle handle;
    ASSERT_TRUE(handle.Open(Path("data"), mode)) << mode;
    EXPECT_TRUE(fcntl(fileno(handle.get()), F_GETFD) & FD_CLOEXEC) << mode;
  }
}

// A symbolic link counts as what it points to.
TEST_F(FileUtilPosixTest, SymlinkIsQueriedAsItsTarget) {
  WriteFile("file", "12345");
  std::filesystem::create_symlink(Path("file"), Path("link_to_file"));
  EXPECT_TRUE(FileExists(Path("link_to_file")));
  EXPECT_FALSE(DirExists(Path("link_to_file")));
  EXPECT_EQ(FileSize(Path("link_to_file")), 5u);
}

// OpenRegular refuses links (dangling or not), FIFOs and directories in every mode, and
// nothing is written or created through them.
TEST_F(FileUtilPosixTest, OpenRegularRefusesAnythingButARegularFile) {
  WriteFile("victim", "precious");
  std::filesystem::create_symlink(Path("victim"), Path("link"));
  std::filesystem::create_symlink(Path("created"), Path("dangling"));
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  ASSERT_EQ(mkdir(Path("dir").c_str(), 0700), 0);
  for (const char* name : {"link", "dangling", "fifo", "dir"}) {
    for (const char* mode : {"rb", "rb+", "wb", "wb+", "ab", "ab+"}) {
      FileHandle handle;
      std::string error;
      EXPECT_FALSE(handle.OpenRegular(Path(name), mode, &error)) << name << " " << mode;
      EXPECT_FALSE(error.empty()) << name << " " << mode;
      EXPECT_FALSE(handle.IsOpen());
    }
  }
  EXPECT_FALSE(std::filesystem::exists(Path("created")));
  EXPECT_EQ(FileSize(Path("victim")), 8u);
  for (const char* name : {"link", "dangling", "fifo"})
    EXPECT_FALSE(IsRegularFileOrMissing(Path(name))) << name;
}

// A second name of a file (a hard link) passes O_NOFOLLOW: it is refused in every mode and by
// every helper that reads or writes in place, and the file keeps its bytes and mode.
TEST_F(FileUtilPosixTest, SecondNameOfAFileIsRefused) {
  WriteFile("victim", "precious");
  ASSERT_EQ(chmod(Path("victim").c_str(), 0640), 0);
  ASSERT_EQ(link(Path("victim").c_str(), Path("second").c_str()), 0);
  for (const char* mode : {"rb", "rb+", "wb", "wb+", "ab", "ab+"}) {
    FileHandle handle;
    std::string error;
    EXPECT_FALSE(handle.OpenRegular(Path("second"), mode, &error)) << mode;
    EXPECT_EQ(error, "it has more than one name (a hard link)") << mode;
  }
  std::string content;
  std::string error;
  EXPECT_EQ(ReadFileNoFollow(Path("second"), &content, &error), ReadResult::kFailed);
  EXPECT_EQ(error, "it has more than one name (a hard link)");
  EXPECT_FALSE(IsRegularFileOrMissing(Path("second")));
  EXPECT_FALSE(IsRegularFileOrMissing(Path("victim"))) << "both names are alike";
  // A whole-file write replaces the name and leaves the other file alone.
  EXPECT_TRUE(ReplaceFileContents(Path("second"), "new", &error)) << error;
  EXPECT_EQ(ReadFile("second"), "new");
  EXPECT_TRUE(IsRegularFileOrMissing(Path("second")));
  EXPECT_EQ(ReadFile("victim"), "precious");
  struct stat info {};
  ASSERT_EQ(stat(Path("victim").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(info.st_nlink, 1u);
}

// On POSIX "\" is part of a name, not a separator.
TEST_F(FileUtilPosixTest, CreateDirectoriesKeepsBackslashInNames) {
  EXPECT_TRUE(CreateDirectories(Path("x\\y/z")));
  EXPECT_TRUE(DirExists(Path("x\\y/z")));
  EXPECT_FALSE(DirExists(Path("x")));
}

}  // namespace
