// The small POSIX services of base/: ids, clock, executable, current directory, files and
// the process's own arguments.

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

#include "base/files/append_file.h"
#include "base/files/file_util.h"
#include "base/process/process_command_line.h"
#include "base/process/process_info.h"
#include "base/time/time_util.h"
#include "common/utf_string_conversions.h"
#include "testing/scoped_temp_dir.h"

namespace base {
namespace {

using quarn::test::ReadFileToString;
using quarn::test::ScopedChdir;
using quarn::test::ScopedTempDir;

TEST(PlatformTest, ProcessAndKernelThreadIds) {
  EXPECT_EQ(CurrentProcessId(), static_cast<uint32_t>(getpid()));
  // Holds only because the test body runs on the main thread.
  EXPECT_EQ(CurrentThreadId(), CurrentProcessId()) << "the main thread's tid is the pid";
  uint32_t other = 0;
  // The join comes before `other` is read, so the write has finished.
  std::thread([&other] { other = CurrentThreadId(); }).join();
  EXPECT_NE(other, CurrentProcessId());
  // Zero is the starting value, so this shows that the thread stored an id.
  EXPECT_NE(other, 0u);
}

TEST(PlatformTest, LocalTimeIsPlausible) {
  const LocalTime now = LocalTimeNow();
  EXPECT_GE(now.year, 2024);
  EXPECT_TRUE(now.month >= 1 && now.month <= 12);
  EXPECT_TRUE(now.day >= 1 && now.day <= 31);
  EXPECT_TRUE(now.hour >= 0 && now.hour <= 23);
  EXPECT_TRUE(now.millisecond >= 0 && now.millisecond <= 999);
}

TEST(PlatformTest, ExecutableAndArguments) {
  const std::string exe = UTF16ToUTF8(ExecutablePath());
  // Ties the test to the name of its program: renaming the binary breaks it.
  EXPECT_EQ(exe.substr(exe.rfind('/') + 1), "base_unittests");
  const std::vector<std::u16string> args = ProcessArgumentVector();
  ASSERT_FALSE(args.empty());
  // The first argument is whatever the caller typed, perhaps a relative path, so only the name is
  // looked for.
  const std::string program = UTF16ToUTF8(args[0]);
  EXPECT_NE(program.find("base_unittests"), std::string::npos) << program;
}

TEST(PlatformTest, CurrentDirectoryAndDelete) {
  ScopedTempDir dir;
  char resolved[4096];
  // The system reports the current directory with symbolic links resolved, so a temporary path
  // that leads through a link would not compare equal.
  ASSERT_NE(realpath(dir.path().c_str(), resolved), nullptr);
  // Declared after `dir` and therefore destroyed before it.
  ScopedChdir chdir(resolved);
  ASSERT_TRUE(chdir.ok());
  EXPECT_EQ(CurrentDirectory(), UTF8ToUTF16(resolved));

  const std::u16string file = UTF8ToUTF16(std::string(resolved) + "/f");
  {
    AppendOnlyFile out;
    ASSERT_TRUE(out.Open(file));
    EXPECT_TRUE(out.Write("ab"));
    AppendOnlyFile second;  // a second writer appends too
    ASSERT_TRUE(second.Open(file));
    EXPECT_TRUE(second.Write("cd"));
    // The first writer must follow the second one's bytes. Writing at its own old offset 2 would
    // put "ef" over "cd" and leave "abef".
    EXPECT_TRUE(out.Write("ef"));
  }
  EXPECT_EQ(ReadFileToString(UTF16ToUTF8(file)), "abcdef");
  EXPECT_TRUE(DeleteFilePath(file));
  // The file is gone by now, and deleting nothing counts as failure.
  EXPECT_FALSE(DeleteFilePath(file));
  AppendOnlyFile missing;
  // Opening creates a missing file but not missing directories, and a write without an open file
  // fails.
  EXPECT_FALSE(missing.Open(UTF8ToUTF16(std::string(resolved) + "/no/such/dir/f")));
  EXPECT_FALSE(missing.Write("x"));
}

}  // namespace
}  // namespace base
