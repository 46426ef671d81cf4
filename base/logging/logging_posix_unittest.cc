#include "base/logging/logging.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <string>

#include "base/process/process_info.h"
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

// The fallback file starts with the refused path and the reason; the line number of
// logging.cc that writes it is left out of the comparison.
TEST_F(LogFilePosixTest, AnythingButOurOwnFileAtThePathIsNotWritten) {
  // A line feed in the name shows that the path is escaped as every logged path is.
  const std::string path = dir_.Append("quarn\nbrowser_updater.log");
  const std::string target = dir_.Append("target");
  const std::string cwd = dir_.Append("cwd");
  ASSERT_EQ(mkdir(cwd.c_str(), 0755), 0);
  SetLogLineItems(false, false, false, false);
  const struct {
    Planted kind;
    const char* reason;
  } cases[] = {
      {Planted::kSymbolicLink, "it is a symbolic link"},
      {Planted::kHardLink, "it has more than one name (a hard link)"},
      // A FIFO without a reader is refused by open() itself (ENXIO), before it is examined.
      {Planted::kFifo, "it is not a regular file"},
      {Planted::kFileOfAnotherUser, "it is owned by another user"},
  };
  const std::regex logging_line(R"(:logging\.cc\(\d+\)\] )");
  for (const auto& c : cases) {
    const char* what = Describe(c.kind);
    SCOPED_TRACE(what);
    if (!CanPlant(c.kind))
      continue;
    ASSERT_TRUE(WriteStringToFile(target, "target\n"));
    ASSERT_TRUE(Plant(c.kind, path, target));
    ScopedChdir chdir(cwd);
    ASSERT_TRUE(chdir.ok());
    EXPECT_TRUE(Start(path));
    const int line = __LINE__ + 1;
    LOG(INFO) << what;
    LOG(INFO) << "again";
    const std::string text =
        std::regex_replace(ReadFileToString(cwd + "/debug.log"), logging_line, ":logging.cc(N)] ");
    EXPECT_EQ(text,
              "[WARNING:logging.cc(N)] The log file can not be used, this one takes its "
              "place:" +
                  dir_.Append("quarn\\nbrowser_updater.log") + " | " + c.reason +
                  "\n[INFO:logging_posix_unittest.cc(" + std::to_string(line) + ")] " + what +
                  "\n[INFO:logging_posix_unittest.cc(" + std::to_string(line + 1) + ")] again\n");
    EXPECT_EQ(ReadFileToString(target), "target\n");
    ASSERT_EQ(unlink((cwd + "/debug.log").c_str()), 0);
    ASSERT_EQ(unlink(path.c_str()), 0);
  }
}

TEST_F(LogFilePosixTest, RefusalLineCarriesTheLineItemsSetAfterStart) {
  const std::string path = dir_.Append("link.log");
  const std::string cwd = dir_.Append("cwd");
  ASSERT_EQ(mkdir(cwd.c_str(), 0755), 0);
  ASSERT_EQ(symlink(dir_.Append("elsewhere").c_str(), path.c_str()), 0);
  ScopedChdir chdir(cwd);
  ASSERT_TRUE(chdir.ok());
  // The updater's order: start, then choose the items.
  SetLogLineItems(false, false, false, false);
  EXPECT_TRUE(Start(path));
  SetLogLineItems(true, true, false, false);
  LOG(INFO) << "first";
  const std::string ids =
      "[" + std::to_string(getpid()) + ":" + std::to_string(base::CurrentThreadId()) + ":";
  const std::string text = ReadFileToString(cwd + "/debug.log");
  EXPECT_EQ(text.rfind(ids + "WARNING:logging.cc(", 0), 0u) << text;
  EXPECT_NE(text.find("\n" + ids + "INFO:logging_posix_unittest.cc("), std::string::npos) << text;
  EXPECT_EQ(access(dir_.Append("elsewhere").c_str(), F_OK), -1) << "the link is not followed";
}

TEST_F(LogFilePosixTest, NoFileAnywhereIsNotAnError) {
  const std::string cwd = dir_.Append("gone");
  ASSERT_EQ(mkdir(cwd.c_str(), 0755), 0);
  ScopedChdir chdir(cwd);
  ASSERT_TRUE(chdir.ok());
  ASSERT_EQ(rmdir(cwd.c_str()), 0);  // the current directory no longer exists
  EXPECT_FALSE(Start(dir_.Append("missing/x.log")));
  testing::internal::CaptureStderr();
  LOG(ERROR) << "still on standard error";
  EXPECT_NE(testing::internal::GetCapturedStderr().find("still on standard error"),
            std::string::npos);
}

}  // namespace
}  // namespace logging
