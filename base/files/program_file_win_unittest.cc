/*
 * Checks on Windows that a program file held open through base::ProgramFile can still be read but
 * not written, deleted or renamed until Close() releases it. Both tests use real files in a
 * temporary directory: they open the file, try conflicting access, read the content back through
 * the held file, then close it and try again. They also cover the reverse order, where a writer
 * that came first makes Open() return kRefused.
 */
#include "base/files/program_file.h"

#include <windows.h>

#include <string>

#include "common/scoped_handle_win.h"
#include "gtest/gtest.h"
#include "testing/scoped_temp_dir.h"
#include "testing/utf8_to_wide_win.h"

namespace {

using quarn::test::ReadFileToString;
using quarn::test::Utf8ToWide;
using quarn::test::WriteStringToFile;
using OpenResult = base::ProgramFile::OpenResult;

TEST(ProgramFileWinTest, HeldFileCannotBeWrittenMovedOrDeleted) {
  quarn::test::ScopedTempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string path = dir.Append("package.exe");
  const std::string content(100000, 'p');
  ASSERT_TRUE(WriteStringToFile(path, content));

  base::ProgramFile file;
  std::string error;
  ASSERT_EQ(file.Open(path, &error), OpenResult::kOpened) << error;
  EXPECT_FALSE(WriteStringToFile(path, "swapped"));
  EXPECT_FALSE(DeleteFileW(Utf8ToWide(path).c_str()));
  EXPECT_FALSE(MoveFileExW(Utf8ToWide(path).c_str(), Utf8ToWide(dir.Append("moved")).c_str(), 0));
  // Others may still read it, as the system does to start it.
  EXPECT_EQ(ReadFileToString(path), content);
  std::string read;
  // The callback appends, so the comparison below holds whether the content arrives in one piece
  // or in several.
  ASSERT_TRUE(file.ReadAll(
      [&](const uint8_t* bytes, size_t count) { read.append(bytes, bytes + count); }, &error));
  EXPECT_EQ(read, content);

  // Released, the path is free again.
  file.Close();
  EXPECT_TRUE(DeleteFileW(Utf8ToWide(path).c_str()));
  // The same object is opened again after Close(). A path that no longer exists gives kMissing,
  // distinct from the kFailed of a directory.
  EXPECT_EQ(file.Open(path, &error), OpenResult::kMissing);
  EXPECT_EQ(file.Open(dir.path(), &error), OpenResult::kFailed) << "a directory is no program";

  // A file that another program has open for writing is not taken.
  ASSERT_TRUE(WriteStringToFile(path, content));
  // The writer itself shares reading and writing, so the refusal below comes from what Open() is
  // willing to share, not from the writer's share mode.
  const HANDLE writer =
      CreateFileW(Utf8ToWide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  EXPECT_EQ(file.Open(path, &error), OpenResult::kRefused);
  CloseHandle(writer);
}

// A writer's handle opened before the check could change the file between its check and its
// start; the held file shares reading only, so the two never coexist.
TEST(ProgramFileWinTest, WriterAndHeldFileExcludeEachOther) {
  quarn::test::ScopedTempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string path = dir.Append("package.exe");
  ASSERT_TRUE(WriteStringToFile(path, "package"));
  const auto open_for_writing = [&] {
    return base::ScopedHandle(CreateFileW(Utf8ToWide(path).c_str(), GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  };

  base::ProgramFile file;
  std::string error;
  {
    // The inner scope ends the writer's handle; the Open() after it could not succeed while the
    // writer lived.
    const base::ScopedHandle writer = open_for_writing();
    ASSERT_TRUE(writer.valid());
    EXPECT_EQ(file.Open(path, &error), OpenResult::kRefused);
    EXPECT_EQ(error, "another program has it open for writing or deleting");
    EXPECT_FALSE(file.IsOpen());
  }

  ASSERT_EQ(file.Open(path, &error), OpenResult::kOpened) << error;
  {
    const base::ScopedHandle writer = open_for_writing();
    // Read before any other check runs, since later calls may replace the thread's last error.
    const DWORD code = GetLastError();
    EXPECT_FALSE(writer.valid());
    EXPECT_EQ(code, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  }
  std::string read;
  ASSERT_TRUE(file.ReadAll(
      [&](const uint8_t* bytes, size_t count) { read.append(bytes, bytes + count); }, &error));
  EXPECT_EQ(read, "package");

  file.Close();
  EXPECT_TRUE(open_for_writing().valid()) << "released, it may be written again";
}

}  // namespace
