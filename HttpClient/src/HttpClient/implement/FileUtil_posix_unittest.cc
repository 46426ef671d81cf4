// POSIX file kinds and names (symbolic links, FIFOs, "\" as a name character) and
// descriptor-level behaviour of FileHandle (close-on-exec).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "HttpClient/implement/FileUtil.h"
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

// On POSIX "\" is part of a name, not a separator.
TEST_F(FileUtilPosixTest, CreateDirectoriesKeepsBackslashInNames) {
  EXPECT_TRUE(CreateDirectories(Path("x\\y/z")));
  EXPECT_TRUE(DirExists(Path("x\\y/z")));
  EXPECT_FALSE(DirExists(Path("x")));
}

}  // namespace
