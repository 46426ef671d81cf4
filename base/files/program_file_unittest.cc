#include "base/files/program_file.h"

#include <chrono>
#include <string>

#include "base/files/file_util.h"
#include "common/utf_string_conversions.h"
#include "gtest/gtest.h"
#include "testing/temp_dir_test.h"

namespace base {
namespace {

using OpenResult = ProgramFile::OpenResult;
using ProgramFileTest = quarn::test::TempDirTest;

// Everything ReadAll hands over, or nothing when it fails (`error` then says why).
std::string ReadAll(ProgramFile& file, std::string* error) {
  std::string read;
  if (!file.ReadAll([&](const uint8_t* bytes, size_t count) { read.append(bytes, bytes + count); },
                    error)) {
    return "(failed)";
  }
  return read;
}

TEST_F(ProgramFileTest, ClosedOrFailedFileStaysUsableAndReopens) {
  WriteFile("package.exe", "package");
  const std::string path = Path("package.exe");
  ProgramFile file;
  std::string error;
  EXPECT_EQ(ReadAll(file, &error), "(failed)");
  EXPECT_EQ(error, "no file is open");
  const LaunchResult never_opened = file.RunAndWait({path}, std::chrono::seconds(5));
  EXPECT_EQ(never_opened.outcome, LaunchResult::Outcome::kNotStarted);
  EXPECT_EQ(never_opened.error, "no file is open");
  file.Close();

  ASSERT_EQ(file.Open(path, &error), OpenResult::kOpened) << error;
  file.Close();
  file.Close();
  EXPECT_FALSE(file.IsOpen());
  error.clear();
  EXPECT_EQ(ReadAll(file, &error), "(failed)");
  EXPECT_EQ(error, "no file is open");

  ASSERT_EQ(file.Open(path, &error), OpenResult::kOpened) << "reopened after a close: " << error;
  EXPECT_EQ(ReadAll(file, &error), "package");

  // A failed open still lets the earlier file go: on Windows it could not be deleted else.
  EXPECT_EQ(file.Open(Path("missing.exe"), &error), OpenResult::kMissing);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_TRUE(DeleteFilePath(UTF8ToUTF16(path)));
}

}  // namespace
}  // namespace base
