/*
 * Runs the path helpers and FileHandle against real files, using cases that hold on every
 * platform. A test puts its files under Path(), acts through the helpers or a handle, then checks
 * the bytes with ReadFile or the size with FileSize, so the handle under test does not vouch for
 * itself. Written bytes may sit in the stream's buffer, so contents are compared only after a
 * Close, a Flush or a reopen that closes the earlier stream.
 */
#include "HttpClient/implement/platform/FileUtil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testing/temp_dir_test.h"

namespace {

using FileUtilTest = quarn::test::TempDirTest;

TEST_F(FileUtilTest, QueriesByKind) {
  WriteFile("file", "12345");
  WriteFile("empty", "");
  std::filesystem::create_directory(Path("dir"));

  // FileSize answers 0 for an empty file, a directory and a missing path alike, so only the two
  // kind columns tell those rows apart. A path that runs through a regular file counts as missing.
  struct Case {
    const char* name;
    bool is_file;
    bool is_dir;
    uint64_t size;
  };
  const Case kCases[] = {
      {"file", true, false, 5},     {"empty", true, false, 0},
      {"dir", false, true, 0},  // a directory has no file size
      {"missing", false, false, 0}, {"file/below_a_file", false, false, 0},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(FileExists(Path(c.name)), c.is_file) << c.name;
    EXPECT_EQ(DirExists(Path(c.name)), c.is_dir) << c.name;
    EXPECT_EQ(FileSize(Path(c.name)), c.size) << c.name;
  }
}

TEST_F(FileUtilTest, RemoveFileRemovesFilesOnly) {
  WriteFile("file", "x");
  std::filesystem::create_directory(Path("dir"));

  EXPECT_TRUE(RemoveFile(Path("file")));
  EXPECT_FALSE(FileExists(Path("file")));
  // Nothing is left under that name, so a repeated removal reports false rather than success.
  EXPECT_FALSE(RemoveFile(Path("file")));
  EXPECT_FALSE(RemoveFile(Path("dir")));
  EXPECT_TRUE(DirExists(Path("dir")));
}

TEST_F(FileUtilTest, CreateDirectoriesMakesEveryLevel) {
  // The order matters: "a/b/c" is already there only because "a/b/c/" ran first. In "g//h" the
  // second separator yields the level "g/", which exists by then and is passed over.
  const char* const kPaths[] = {
      "a/b/c/",  // trailing separator
      "d/e/f",   // none
      "a/b/c",   // already there
      "g//h",    // doubled separator
      "i",       // a single level
  };
  testing::internal::CaptureStderr();
  for (const char* path : kPaths) {
    EXPECT_TRUE(CreateDirectories(Path(path))) << path;
    EXPECT_TRUE(DirExists(Path(path))) << path;
  }
  // A level that failed before the last one would have left a "mkdir error" line here.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(DirExists(Path("a/b")));
  EXPECT_TRUE(DirExists(Path("g/h")));
}

TEST_F(FileUtilTest, CreateDirectoriesStopsAtUncreatableLevel) {
  WriteFile("file", "x");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(CreateDirectories(Path("file/sub/deeper/")));
  // The walk passes "file" because it only asks whether something exists there, not whether it is
  // a directory. "file/sub" is the first level that cannot be made, and the walk ends before
  // "deeper", hence exactly one line.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "mkdir error:" + Path("file/sub") + "\n");
}

// The last level (no separator after it) fails silently; the answer tells.
TEST_F(FileUtilTest, CreateDirectoriesLastLevelFailsQuietly) {
  WriteFile("file", "x");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(CreateDirectories(Path("file/sub")));
  EXPECT_FALSE(CreateDirectories(Path("file")));  // exists, but not as a directory
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(FileUtilTest, HandleMovesBytesUnchanged) {
  // The explicit length is needed: the text starts with a NUL, so without it the string would be
  // empty. The line ends and 0x1a are bytes that a Windows text-mode stream would alter or take as
  // the end.
  const std::string bytes("\0\r\n\x1a\xff\n\r", 7);
  FileHandle handle;
  ASSERT_TRUE(handle.Open(Path("data"), "wb+"));
  EXPECT_EQ(handle.Write(bytes.data(), bytes.size()), bytes.size());
  EXPECT_TRUE(handle.Flush());
  EXPECT_TRUE(handle.Close());
  EXPECT_EQ(ReadFile("data"), bytes);

  ASSERT_TRUE(handle.Open(Path("data"), "ab+"));
  EXPECT_EQ(handle.Write("tail", 4), 4u);
  ASSERT_TRUE(handle.Close());
  EXPECT_EQ(ReadFile("data"), bytes + "tail");

  ASSERT_TRUE(handle.Open(Path("data"), "rb"));
  char buffer[64];
  // The read asks for 64 bytes and gets the 7 + 4 = 11 that exist; a short count at the end of the
  // file is normal.
  EXPECT_EQ(handle.Read(buffer, sizeof(buffer)), bytes.size() + 4);
  EXPECT_EQ(std::string(buffer, bytes.size()), bytes);
}

TEST_F(FileUtilTest, ClosedHandleDoesNothing) {
  FileHandle handle;
  char buffer[4];
  EXPECT_FALSE(handle.IsOpen());
  EXPECT_EQ(handle.Read(buffer, sizeof(buffer)), 0u);
  EXPECT_EQ(handle.Write("x", 1), 0u);
  EXPECT_FALSE(handle.Flush());
  // Closing with nothing open counts as success, since no buffered bytes can have been lost.
  EXPECT_TRUE(handle.Close());

  EXPECT_FALSE(handle.Open(Path("missing"), "rb"));
  EXPECT_FALSE(handle.IsOpen());
  EXPECT_FALSE(handle.Open(Path("no_dir/file"), "wb"));
}

TEST_F(FileUtilTest, OpenAtPositions) {
  WriteFile("data", "0123456789");
  struct Case {
    int64_t offset;
    const char* rest;
  };
  // Offset 10 is exactly the end, where the seek succeeds and nothing is left to read. A negative
  // offset skips the second seek and leaves the stream at the start.
  const Case kCases[] = {{0, "0123456789"}, {4, "456789"}, {10, ""}, {-1, "0123456789"}};
  for (const Case& c : kCases) {
    FileHandle handle;
    ASSERT_TRUE(handle.OpenAt(Path("data"), "rb", c.offset)) << c.offset;
    char buffer[16];
    const size_t got = handle.Read(buffer, sizeof(buffer));
    EXPECT_EQ(std::string(buffer, got), c.rest) << c.offset;
  }

  // Resuming a write in the middle keeps what is before and overwrites from there.
  FileHandle handle;
  // "rb+" is what allows this: "wb+" would empty the file first, and "ab+" would write at the end
  // whatever the seek.
  ASSERT_TRUE(handle.OpenAt(Path("data"), "rb+", 3));
  EXPECT_EQ(handle.Write("ab", 2), 2u);
  ASSERT_TRUE(handle.Close());
  EXPECT_EQ(ReadFile("data"), "012ab56789");

  EXPECT_FALSE(handle.OpenAt(Path("missing"), "rb+", 3));
  EXPECT_FALSE(handle.IsOpen());
}

// OpenRegular on what every platform has: a directory is refused in every mode, a regular
// file is read, appended, emptied and truncated as asked, a missing one created.
TEST_F(FileUtilTest, OpenRegularOpensOnlyRegularFiles) {
  ASSERT_TRUE(CreateDirectories(Path("dir")));
  for (const char* mode : {"rb", "rb+", "wb", "wb+", "ab", "ab+"}) {
    FileHandle handle;
    std::string error;
    EXPECT_FALSE(handle.OpenRegular(Path("dir"), mode, &error)) << mode;
    EXPECT_FALSE(error.empty()) << mode;
  }
  EXPECT_FALSE(IsRegularFileOrMissing(Path("dir")));
  EXPECT_TRUE(IsRegularFileOrMissing(Path("missing")));

  WriteFile("data", "precious");
  EXPECT_TRUE(IsRegularFileOrMissing(Path("data")));
  FileHandle handle;
  std::string error;
  ASSERT_TRUE(handle.OpenRegular(Path("data"), "ab", &error)) << error;
  EXPECT_EQ(handle.Write("!", 1), 1u);
  ASSERT_TRUE(handle.Close());
  EXPECT_EQ(ReadFile("data"), "precious!");
  ASSERT_TRUE(handle.OpenRegular(Path("data"), "ab+", &error)) << error;
  // In append mode the next write goes to the current end, which is 0 once the file is emptied, so
  // only "new" remains.
  ASSERT_TRUE(handle.Truncate());
  EXPECT_EQ(handle.Write("new", 3), 3u);
  ASSERT_TRUE(handle.Close());
  EXPECT_EQ(ReadFile("data"), "new");
  ASSERT_TRUE(handle.OpenRegular(Path("data"), "rb", &error)) << error;
  ASSERT_TRUE(handle.Seek(1));
  // Zero-filled so that the two bytes read are followed by a NUL when the buffer is turned into a
  // string.
  char buffer[8] = {};
  EXPECT_EQ(handle.Read(buffer, sizeof(buffer)), 2u);
  EXPECT_EQ(std::string(buffer), "ew");
  // The handle is still open for reading here; OpenRegular closes that stream before it opens the
  // file again.
  ASSERT_TRUE(handle.OpenRegular(Path("data"), "wb", &error)) << error;
  ASSERT_TRUE(handle.Close());
  EXPECT_EQ(FileSize(Path("data")), 0u);
  ASSERT_TRUE(handle.OpenRegular(Path("created"), "wb+", &error)) << error;
  EXPECT_TRUE(FileExists(Path("created")));
  EXPECT_FALSE(handle.OpenRegular(Path("missing"), "rb", &error));
}

TEST_F(FileUtilTest, SecondOpenClosesTheFirst) {
  FileHandle handle;
  ASSERT_TRUE(handle.Open(Path("first"), "wb"));
  const int first_fd = fileno(handle.get());
  ASSERT_EQ(handle.Write("buffered", 8), 8u);  // still in the stream's buffer
  // FileSize asks the file system, which has not yet seen the 8 buffered bytes.
  EXPECT_EQ(FileSize(Path("first")), 0u);

  ASSERT_TRUE(handle.Open(Path("second"), "wb"));
  EXPECT_EQ(ReadFile("first"), "buffered");  // the first stream was closed, so flushed
  // The first descriptor was released before the second open, which therefore reused it.
  EXPECT_EQ(fileno(handle.get()), first_fd);
}

TEST_F(FileUtilTest, SizesAndSeeksPastFourGiB) {
  // A sparse file: one byte written 5 GiB in, past what a 32-bit offset can reach.
  constexpr int64_t kFar = (int64_t{5} << 30) + 3;
  FileHandle handle;
  std::string error;
  ASSERT_TRUE(handle.OpenRegular(Path("sparse"), "wb", &error)) << error;
  ASSERT_TRUE(handle.Seek(kFar));
  ASSERT_EQ(handle.Write("Q", 1), 1u);
  ASSERT_TRUE(handle.Close());
  // The size is 5368709124 bytes; cut to 32 bits it would show as 1073741828.
  EXPECT_EQ(FileSize(Path("sparse")), static_cast<uint64_t>(kFar + 1));

  ASSERT_TRUE(handle.OpenRegular(Path("sparse"), "rb", &error)) << error;
  EXPECT_EQ(handle.Size(), kFar + 1);
  // One byte before the written one lies in the hole, which reads as zero. Two bytes remain from
  // there, so the request for four returns 2.
  ASSERT_TRUE(handle.Seek(kFar - 1));
  // Filled with 'x' so that the zero from the hole cannot be mistaken for an untouched buffer.
  char bytes[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(handle.Read(bytes, sizeof(bytes)), 2u);
  EXPECT_EQ(bytes[0], '\0');
  EXPECT_EQ(bytes[1], 'Q');
  EXPECT_FALSE(handle.HasError());
  ASSERT_TRUE(handle.OpenAt(Path("sparse"), "rb", kFar));
  EXPECT_EQ(handle.Read(bytes, 1), 1u);
  EXPECT_EQ(bytes[0], 'Q');
  ASSERT_TRUE(handle.Close());
  // -1 keeps a closed handle distinct from an open empty file, whose size is 0.
  EXPECT_EQ(handle.Size(), -1);
}

}  // namespace
