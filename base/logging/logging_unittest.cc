#include "base/logging/logging.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "base/files/file_util.h"
#include "base/logging/log_escape.h"
#include "base/logging/vlog.h"
#include "base/process/process_info.h"
#include "common/file_path.h"
#include "common/utf_string_conversions.h"
#include "testing/log_file_test.h"
#include "testing/scoped_temp_dir.h"

namespace logging {
namespace {

using quarn::test::ReadFileToString;
using quarn::test::ScopedChdir;
using quarn::test::ScopedTempDir;
using quarn::test::WriteStringToFile;

TEST(LogLinePrefixTest, Format) {
  LinePrefixValues values;
  values.process_id = 4812;
  values.thread_id = 9020;
  values.time = base::LocalTime{2026, 3, 9, 7, 5, 3, 4};
  values.tick_count = 123456;
  const struct {
    LineItems items;
    LogSeverity severity;
    const char* file;
    std::string prefix;
    const char* why;
  } cases[] = {
      {{true, true, true, false},
       LOG_INFO,
       "chrome\\installer\\main.cc",
       "[4812:9020:0309/070503.004:INFO:main.cc(73)] ",
       "the updater's items, zero padding"},
      {{false, false, true, false},
       LOG_WARNING,
       "base/x.cc",
       "[0309/070503.004:WARNING:x.cc(73)] ",
       "default items: timestamp only"},
      {{false, false, false, true},
       LOG_ERROR,
       "noslash.cc",
       "[123456:ERROR:noslash.cc(73)] ",
       "tick count; file name without directory"},
      {{true, false, false, false},
       LOG_FATAL,
       "/a/b/",
       "[4812:FATAL:(73)] ",
       "path ending in a separator"},
      {{false, false, false, false}, -2, "v.cc", "[VERBOSE2:v.cc(73)] ", "verbose level 2"},
      {{false, false, false, false}, 4, "u.cc", "[UNKNOWN:u.cc(73)] ", "above FATAL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(FormatLinePrefix(c.items, values, c.severity, c.file, 73), c.prefix);
  }
  values.time = base::LocalTime{2026, 12, 31, 23, 59, 59, 999};
  EXPECT_EQ(FormatLinePrefix({false, false, true, false}, values, LOG_INFO, "m.cc", 1),
            "[1231/235959.999:INFO:m.cc(1)] ");
}

TEST(LogSeverityTest, SetLowestLogSeverityCapsAtFatal) {
  const struct {
    LogSeverity set;
    LogSeverity stored;
  } cases[] = {{-3, -3}, {0, 0}, {2, 2}, {3, 3}, {4, 3}, {100, 3}};
  for (const auto& c : cases) {
    SetLowestLogSeverity(c.set);
    EXPECT_EQ(GetLowestLogSeverity(), c.stored) << c.set;
  }
  SetLowestLogSeverity(LOG_INFO);
}

TEST(LogSeverityTest, IsSeverityLogged) {
  const struct {
    LogSeverity lowest;
    uint32_t destinations;
    LogSeverity severity;
    bool logged;
  } cases[] = {
      {0, LogToFile, LOG_INFO, true},         {0, LogToFile, LOG_VERBOSE, false},
      {2, LogToFile, LOG_WARNING, false},     {2, LogToFile, LOG_ERROR, true},
      {0, LogToNone, LOG_WARNING, false},     {0, LogToNone, LOG_ERROR, true},
      {-1, LogToDebugger, LOG_VERBOSE, true},
  };
  for (const auto& c : cases) {
    SetLowestLogSeverity(c.lowest);
    LogSettings settings;
    settings.destinations = c.destinations;
    settings.filePath = std::nullopt;
    if (c.destinations & LogToFile)
      continue;  // file output is covered below; here only the decision matters
    StartLogging(settings);
    EXPECT_EQ(IsSeverityLogged(c.severity), c.logged)
        << c.lowest << " " << c.destinations << " " << c.severity;
  }
  // With a file destination: no file is opened to decide.
  ScopedTempDir dir;
  LogSettings settings;
  settings.filePath = base::UTF8ToUTF16(dir.Append("x.log"));
  StartLogging(settings);
  for (const auto& c : cases) {
    if (!(c.destinations & LogToFile))
      continue;
    SetLowestLogSeverity(c.lowest);
    EXPECT_EQ(IsSeverityLogged(c.severity), c.logged) << c.lowest << " " << c.severity;
  }
  SetLowestLogSeverity(LOG_INFO);
}

using LogFileTest = quarn::test::LogFileTest;

// `text` with the line number of every line that logging.cc wrote itself replaced by "N", so
// that its lines can be compared whatever line of logging.cc writes them.
std::string WithLoggingLinesAsN(const std::string& text) {
  static const std::regex kLine(R"(:logging\.cc\(\d+\)\] )");
  return std::regex_replace(text, kLine, ":logging.cc(N)] ");
}

TEST_F(LogFileTest, UnwritableDirectoryFallsBackToDebugLogInCurrentDirectory) {
  const std::string not_a_dir = Path("plain_file");
  ASSERT_TRUE(WriteStringToFile(not_a_dir, ""));
  const std::string cwd = Path("cwd");
  ASSERT_TRUE(std::filesystem::create_directory(cwd));
  const std::string debug_log = Path("cwd/debug.log");
  SetLogLineItems(false, false, false, false);
  const struct {
    std::string path;
    const char* why;
  } cases[] = {
      {Path("missing/x.log"), "directory does not exist"},
      {Path("plain_file/x.log"), "a file stands where the directory should be"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    ScopedChdir chdir(cwd);
    ASSERT_TRUE(chdir.ok());
    EXPECT_TRUE(Start(c.path));
    const int line = __LINE__ + 1;
    LOG(INFO) << c.why;
    // Logging moves to another file, which closes this one: on Windows an open log cannot be
    // deleted.
    ASSERT_TRUE(Start(Path("after.log")));
    // First the refused file and the system's reason, which differs between platforms.
    const std::string text = WithLoggingLinesAsN(ReadFileToString(debug_log));
    const std::string refusal =
        "[WARNING:logging.cc(N)] The log file can not be used, this one takes its place:" +
        base::EscapeForLog(c.path) + " | ";
    const size_t end = text.find('\n');
    ASSERT_NE(end, std::string::npos) << text;
    EXPECT_EQ(text.substr(0, refusal.size()), refusal) << text;
    EXPECT_GT(end, refusal.size()) << "a reason follows: " << text;
    EXPECT_EQ(text.substr(end + 1),
              "[INFO:logging_unittest.cc(" + std::to_string(line) + ")] " + c.why + "\n");
    EXPECT_TRUE(base::DeleteFilePath(base::UTF8ToUTF16(debug_log)));
  }
}

TEST_F(LogFileTest, DefaultPathIsDebugLogBesideTheExecutable) {
  const std::u16string exe = base::ExecutablePath();
  ASSERT_FALSE(exe.empty());
  const std::u16string debug_log = base::DirectoryWithSeparator(exe) + u"debug.log";
  SetLogLineItems(false, false, false, false);
  LogSettings settings;
  settings.startMode = Fresh;
  ASSERT_TRUE(StartLogging(settings));
  const int line = __LINE__ + 1;
  LOG(INFO) << "beside the executable";
  // Switch to a temporary file before reading and deleting the one beside the executable.
  ASSERT_TRUE(Start(Path("after.log")));
  EXPECT_EQ(ReadFileToString(base::UTF16ToUTF8(debug_log)),
            "[INFO:logging_unittest.cc(" + std::to_string(line) + ")] beside the executable\n");
  base::DeleteFilePath(debug_log);
}

TEST_F(LogFileTest, LineLayout) {
  const std::string path = dir_.Append("quarn_browser_updater.log");
  ASSERT_TRUE(Start(path));
  const int line = __LINE__ + 1;
  LOG(INFO) << "appKey:"
            << "abc" << 42;
  const std::string text = ReadFileToString(path);
  const std::string expected_start = "[" + std::to_string(base::CurrentProcessId()) + ":" +
                                     std::to_string(base::CurrentThreadId()) + ":";
  ASSERT_EQ(text.substr(0, expected_start.size()), expected_start) << text;
  const std::regex rest(R"(\d{4}/\d{6}\.\d{3}:INFO:logging_unittest\.cc\()" + std::to_string(line) +
                        R"(\)\] appKey:abc42\n)");
  EXPECT_TRUE(std::regex_match(text.substr(expected_start.size()), rest)) << text;
}

TEST_F(LogFileTest, EarlierLinesAreKeptAndFreshDeletesThem) {
  const std::string path = dir_.Append("a.log");
  ASSERT_TRUE(WriteStringToFile(path, "earlier run\n"));
  SetLogLineItems(false, false, false, false);
  ASSERT_TRUE(Start(path, Append));
  const int second_line = __LINE__ + 1;
  LOG(WARNING) << "second";
  ASSERT_TRUE(Start(path, Append));
  const int third_line = __LINE__ + 1;
  LOG(INFO) << "third";
  EXPECT_EQ(ReadFileToString(path), "earlier run\n[WARNING:logging_unittest.cc(" +
                                        std::to_string(second_line) +
                                        ")] second\n[INFO:logging_unittest.cc(" +
                                        std::to_string(third_line) + ")] third\n");

  ASSERT_TRUE(Start(path, Fresh));
  const int only_line = __LINE__ + 1;
  LOG(INFO) << "only";
  EXPECT_EQ(ReadFileToString(path),
            "[INFO:logging_unittest.cc(" + std::to_string(only_line) + ")] only\n");
}

TEST_F(LogFileTest, FullFileIsKeptAsTheOlderOneAndAFreshOneStarts) {
  const std::string path = dir_.Append("r.log");
  ASSERT_TRUE(WriteStringToFile(path + ".old", "oldest\n"));
  ASSERT_TRUE(WriteStringToFile(path, std::string(50, 'e') + "\n"));
  SetLogLineItems(false, false, false, false);
  LogSettings settings;
  settings.filePath = base::UTF8ToUTF16(path);
  settings.maxFileBytes = 100;
  ASSERT_TRUE(StartLogging(settings));
  // Each line is about 60 bytes, so every line starts a fresh file.
  const std::string message(25, 'm');
  std::vector<std::string> lines;
  for (const char* tag : {"1", "2", "3"}) {
    const int line = __LINE__ + 1;
    LOG(INFO) << message << tag;
    lines.push_back("[INFO:logging_unittest.cc(" + std::to_string(line) + ")] " + message + tag +
                    "\n");
  }
  EXPECT_EQ(ReadFileToString(path), lines[2]);
  EXPECT_EQ(ReadFileToString(path + ".old"), lines[1]) << "one older file, the latest";

  // Lines that fit are appended to the same file.
  settings.maxFileBytes = 1000;
  ASSERT_TRUE(StartLogging(settings));
  LOG(INFO) << "fits";
  EXPECT_EQ(ReadFileToString(path).rfind(lines[2], 0), 0u);
  EXPECT_EQ(ReadFileToString(path + ".old"), lines[1]);
}

TEST_F(LogFileTest, MessageLineFeedsAreWrittenAsTheyAre) {
  const std::string path = dir_.Append("b.log");
  SetLogLineItems(false, false, false, false);
  ASSERT_TRUE(Start(path));
  const int line = __LINE__ + 1;
  LOG(INFO) << "a\nb";
  EXPECT_EQ(ReadFileToString(path),
            "[INFO:logging_unittest.cc(" + std::to_string(line) + ")] a\nb\n");
}

TEST_F(LogFileTest, OnlyErrorAndAboveGoToStandardError) {
  const std::string path = dir_.Append("c.log");
  SetLogLineItems(false, false, false, false);
  ASSERT_TRUE(Start(path));
  const struct {
    LogSeverity severity;
    bool to_stderr;
  } cases[] = {{LOG_INFO, false}, {LOG_WARNING, false}, {LOG_ERROR, true}};
  std::string file_expected;
  for (const auto& c : cases) {
    testing::internal::CaptureStderr();
    { LogRecord(__FILE__, 7, c.severity).stream() << "message " << c.severity; }
    const std::string line = "[" + SeverityName(c.severity) + ":logging_unittest.cc(7)] message " +
                             std::to_string(c.severity) + "\n";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.to_stderr ? line : "");
    file_expected += line;
  }
  EXPECT_EQ(ReadFileToString(path), file_expected) << "every severity reaches the file";
}

TEST_F(LogFileTest, DebuggerDestinationCopiesEveryLineToStandardError) {
  const std::string path = dir_.Append("d.log");
  SetLogLineItems(false, false, false, false);
  const struct {
    uint32_t destinations;
    bool to_file;
  } cases[] = {
      {LogToDebugger, false},
      {LogToDebugger | LogToFile, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.destinations);
    LogSettings settings;
    settings.destinations = c.destinations;
    settings.filePath = base::UTF8ToUTF16(path);
    settings.startMode = Fresh;
    ASSERT_TRUE(StartLogging(settings));
    std::string lines;
    testing::internal::CaptureStderr();
    for (const LogSeverity severity : {LOG_INFO, LOG_WARNING, LOG_ERROR}) {
      { LogRecord(__FILE__, 9, severity).stream() << "to the debugger"; }
      lines += "[" + SeverityName(severity) + ":logging_unittest.cc(9)] to the debugger\n";
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), lines);
    EXPECT_EQ(ReadFileToString(path), c.to_file ? lines : "");
  }
  ASSERT_TRUE(Start(Path("after.log")));  // the destination the other tests expect
}

TEST_F(LogFileTest, LinesOfManyThreadsNeverMix) {
  const std::string path = dir_.Append("threads.log");
  ASSERT_TRUE(Start(path));
  constexpr int kThreads = 4;
  constexpr int kLines = 200;
  const std::string payload(300, 'x');
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &payload] {
      for (int i = 0; i < kLines; ++i)
        LOG(INFO) << "t" << t << " " << payload;
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  const std::string text = ReadFileToString(path);
  const std::regex line(
      R"(\[\d+:\d+:\d{4}/\d{6}\.\d{3}:INFO:logging_unittest\.cc\(\d+\)\] t\d x{300})");
  size_t start = 0;
  int count = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    ASSERT_TRUE(std::regex_match(text.substr(start, end - start), line)) << count;
    start = end + 1;
    ++count;
  }
  EXPECT_EQ(count, kThreads * kLines);
}

TEST(VlogTest, VerboseSwitches) {
  const struct {
    std::u16string v;
    std::optional<int> level;
  } cases[] = {
      {u"2", 2},
      {u"-2", -2},
      {u"+3", 3},
      {u"x", std::nullopt},
      {u"", std::nullopt},
      {u"1x", std::nullopt},
      {u" 1", std::nullopt},
      {u"-", std::nullopt},
      {u"2147483647", 2147483647},
      {u"2147483648", std::nullopt},
      {u"-2147483648", -2147483647 - 1},
      {u"99999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VlogInfo(c.v, u"").max_vlog_level(), c.level) << base::UTF16ToUTF8(c.v);
  }
}

TEST(VlogTest, ModulePatterns) {
  const VlogInfo info(u"", u"update_*=3,main=2,chrome/*/app*=4,bad,x=y,=5");
  const struct {
    const char* file;
    int level;
  } cases[] = {
      {"chrome/installer/quarn_updater/update_query.cc", 3},
      {"/src/main.cc", 2},
      {"C:\\src\\main.cc", 2},
      {"chrome/installer/application.cc", 4},
      {"base/logging.cc", -7},
      {"domain.cc", -7},
  };
  for (const auto& c : cases)
    EXPECT_EQ(info.GetVlogLevel(c.file, -7), c.level) << c.file;
  EXPECT_TRUE(MatchVlogPattern("abc", "a?c"));
  EXPECT_TRUE(MatchVlogPattern("", "*"));
  EXPECT_FALSE(MatchVlogPattern("abc", "a?"));
}

}  // namespace
}  // namespace logging
