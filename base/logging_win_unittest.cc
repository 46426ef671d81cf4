/*
 * Starts logging with a chosen path or with none and checks in which file the next line lands. The
 * fixture fixes the severity and the line prefix, so that a whole log file can be compared as one
 * exact string. Each check writes one line, moves logging on to after.log in the temporary
 * directory, and only then reads and deletes the file it left.
 */
#include "base/logging.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "base/file_util.h"
#include "base/utf_string_conversions.h"
#include "testing/scoped_temp_dir.h"

namespace logging {
namespace {

using quarn::test::ReadFileToString;
using quarn::test::ScopedChdir;
using quarn::test::ScopedTempDir;
using quarn::test::WriteStringToFile;

class LogFileWinTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    SetLowestLogSeverity(LOG_INFO);
    // With all optional items off the prefix holds only severity, file name and line number, which
    // the tests can predict.
    SetLogLineItems(false, false, false, false);
  }
  // `dir_` with "\" joins, as the updater makes its paths.
  std::string Path(const std::string& name) const { return dir_.path() + "\\" + name; }

  static bool Start(const std::string& path) {
    LogSettings settings;
    settings.filePath = base::UTF8ToUTF16(path);
    return StartLogging(settings);
  }

  ScopedTempDir dir_;
};

TEST_F(LogFileWinTest, UnusableDirectoryFallsBackToDebugLogInCurrentDirectory) {
  // An empty ordinary file; the second case uses its name as if it were a directory.
  const std::string plain_file = Path("plain_file");
  ASSERT_TRUE(WriteStringToFile(plain_file, ""));
  const std::string cwd = Path("cwd");
  const std::u16string wide_cwd = base::UTF8ToUTF16(cwd);
  ASSERT_TRUE(CreateDirectoryW(reinterpret_cast<const wchar_t*>(wide_cwd.c_str()), nullptr))
      << GetLastError();
  const struct {
    std::string path;
    const char* why;
  } cases[] = {
      {Path("missing\\x.log"), "directory does not exist"},
      {plain_file + "\\x.log", "a file stands where the directory should be"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    ScopedChdir chdir(cwd);
    ASSERT_TRUE(chdir.ok());
    EXPECT_TRUE(Start(c.path));
    // Must stay directly above the LOG statement, whose own line number is expected in the text.
    const int line = __LINE__ + 1;
    LOG(INFO) << c.why;
    // Logging moves to another file, which closes this one: an open log cannot be deleted.
    ASSERT_TRUE(Start(Path("after.log")));
    EXPECT_EQ(ReadFileToString(cwd + "\\debug.log"),
              "[INFO:logging_win_unittest.cc(" + std::to_string(line) + ")] " + c.why + "\n");
    // The next case compares the whole file again, so this line must not still be in it.
    EXPECT_TRUE(base::DeleteFilePath(base::UTF8ToUTF16(cwd + "\\debug.log")));
  }
}

TEST_F(LogFileWinTest, DefaultPathIsDebugLogBesideTheExecutable) {
  const std::u16string exe = base::ExecutablePath();
  ASSERT_FALSE(exe.empty());
  // Keeps the backslash: for "C:\a\t.exe" the last one is at index 4, so five characters stay and
  // the result is "C:\a\debug.log".
  const std::u16string debug_log = exe.substr(0, exe.rfind(u'\\') + 1) + u"debug.log";
  LogSettings settings;
  // The whole file is compared below, so lines from an earlier run must not remain in it.
  settings.startMode = Fresh;
  ASSERT_TRUE(StartLogging(settings));
  const int line = __LINE__ + 1;
  LOG(INFO) << "beside the executable";
  ASSERT_TRUE(Start(Path("after.log")));
  EXPECT_EQ(ReadFileToString(base::UTF16ToUTF8(debug_log)),
            "[INFO:logging_win_unittest.cc(" + std::to_string(line) + ")] beside the executable\n");
  base::DeleteFilePath(debug_log);
}

}  // namespace
}  // namespace logging
