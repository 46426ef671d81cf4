/*
 * Checks where log lines go when the chosen path cannot be used. Each test moves the process into
 * a directory of its own, because the fallback debug.log is opened in the current directory. The
 * first test expects the line there and an untouched link target; the second removes that
 * directory too, which leaves only standard error.
 */
#include "base/logging.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "testing/log_file_test.h"
#include "testing/planted_file_posix.h"
#include "testing/scoped_temp_dir.h"

namespace logging {
namespace {

using quarn::test::Planted;
using quarn::test::ReadFileToString;
using quarn::test::ScopedChdir;
using quarn::test::WriteStringToFile;

// The cases of the log file that need POSIX directories: links, FIFOs and files of other
// users at the path, and a current directory that is removed while in use.
using LogFilePosixTest = quarn::test::LogFileTest;

TEST_F(LogFilePosixTest, AnythingButOurOwnFileAtThePathIsNotWritten) {
  const std::string path = dir_.Append("quarn_browser_updater.log");
  const std::string target = dir_.Append("target");
  const std::string cwd = dir_.Append("cwd");
  ASSERT_EQ(mkdir(cwd.c_str(), 0755), 0);
  SetLogLineItems(false, false, false, false);
  for (const Planted kind : {Planted::kSymbolicLink, Planted::kFifo, Planted::kFileOfAnotherUser}) {
    const char* what = Describe(kind);
    SCOPED_TRACE(what);
    if (!CanPlant(kind))
      continue;
    ASSERT_TRUE(WriteStringToFile(target, "target\n"));
    ASSERT_TRUE(Plant(kind, path, target));
    ScopedChdir chdir(cwd);
    ASSERT_TRUE(chdir.ok());
    EXPECT_TRUE(Start(path));
    // The LOG statement must stay on the very next line, since its number is part of the expected
    // text.
    const int line = __LINE__ + 1;
    LOG(INFO) << what;
    EXPECT_EQ(ReadFileToString(cwd + "/debug.log"),
              "[INFO:logging_posix_unittest.cc(" + std::to_string(line) + ")] " + what + "\n");
    EXPECT_EQ(ReadFileToString(target), "target\n");
    // The fallback file is appended to, so a leftover would put this round's line before the next
    // one's.
    ASSERT_EQ(unlink((cwd + "/debug.log").c_str()), 0);
    ASSERT_EQ(unlink(path.c_str()), 0);
  }
}

TEST_F(LogFilePosixTest, NoFileAnywhereIsNotAnError) {
  const std::string cwd = dir_.Append("gone");
  ASSERT_EQ(mkdir(cwd.c_str(), 0755), 0);
  ScopedChdir chdir(cwd);
  ASSERT_TRUE(chdir.ok());
  ASSERT_EQ(rmdir(cwd.c_str()), 0);  // the current directory no longer exists
  // The parent directory "missing" is never created, and the fallback has no directory either, so
  // StartLogging reports failure.
  EXPECT_FALSE(Start(dir_.Append("missing/x.log")));
  testing::internal::CaptureStderr();
  LOG(ERROR) << "still on standard error";
  EXPECT_NE(testing::internal::GetCapturedStderr().find("still on standard error"),
            std::string::npos);
}

}  // namespace
}  // namespace logging
