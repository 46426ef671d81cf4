#include "base/program_file.h"

#include <windows.h>

#include <string>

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
  // Larger than the 64 KiB read buffer, so ReadAll has to deliver it in more than one piece and
  // the lambda has to append.
  const std::string content(100000, 'p');
  ASSERT_TRUE(WriteStringToFile(path, content));

  base::ProgramFile file;
  std::string error;
  ASSERT_EQ(file.Open(path, &error), OpenResult::kOpened) << error;
  // The content comparison below also shows that this refused write did not truncate the file.
  EXPECT_FALSE(WriteStringToFile(path, "swapped"));
  EXPECT_FALSE(DeleteFileW(Utf8ToWide(path).c_str()));
  EXPECT_FALSE(MoveFileExW(Utf8ToWide(path).c_str(), Utf8ToWide(dir.Append("moved")).c_str(), 0));
  // Others may still read it, as the system does to start it.
  EXPECT_EQ(ReadFileToString(path), content);
  std::string read;
  ASSERT_TRUE(file.ReadAll(
      [&](const uint8_t* bytes, size_t count) { read.append(bytes, bytes + count); }, &error));
  EXPECT_EQ(read, content);

  // Released, the path is free again.
  file.Close();
  // Works only because Close() gave up the handle, and sets up the missing file for the next line.
  EXPECT_TRUE(DeleteFileW(Utf8ToWide(path).c_str()));
  EXPECT_EQ(file.Open(path, &error), OpenResult::kMissing);
  // CreateFileW opens a directory only with FILE_FLAG_BACKUP_SEMANTICS, which Open does not pass,
  // so this is a plain failure and not a missing file.
  EXPECT_EQ(file.Open(dir.path(), &error), OpenResult::kFailed) << "a directory is no program";

  // A file that another program has open for writing is not taken.
  ASSERT_TRUE(WriteStringToFile(path, content));
  // The writer itself shares reading and writing, so the refusal comes from Open not sharing the
  // write access already granted here.
  const HANDLE writer =
      CreateFileW(Utf8ToWide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  EXPECT_EQ(file.Open(path, &error), OpenResult::kRefused);
  CloseHandle(writer);
}

}  // namespace
