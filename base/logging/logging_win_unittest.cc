#include "base/logging/logging.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "common/scoped_handle_win.h"
#include "testing/log_file_test.h"

namespace logging {
namespace {

using quarn::test::ReadFileToString;

// Reads the debugger output channel the way debug viewers do when no debugger is attached:
// OutputDebugStringA waits for DBWIN_BUFFER_READY, puts the process id and the text into the
// shared DBWIN_BUFFER and signals DBWIN_DATA_READY. Real Windows and Wine both serve it.
class DebuggerOutputMonitor {
 public:
  static constexpr DWORD kBufferBytes = 4096;

  DebuggerOutputMonitor()
      : mapping_(CreateFileMappingW(INVALID_HANDLE_VALUE,
                                    nullptr,
                                    PAGE_READWRITE,
                                    0,
                                    kBufferBytes,
                                    L"DBWIN_BUFFER")),
        another_monitor_(GetLastError() == ERROR_ALREADY_EXISTS),
        buffer_ready_(CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_BUFFER_READY")),
        data_ready_(CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_DATA_READY")),
        view_(mapping_.valid() ? MapViewOfFile(mapping_.get(), FILE_MAP_READ, 0, 0, 0) : nullptr) {}
  ~DebuggerOutputMonitor() {
    if (view_)
      UnmapViewOfFile(view_);
  }
  DebuggerOutputMonitor(const DebuggerOutputMonitor&) = delete;
  DebuggerOutputMonitor& operator=(const DebuggerOutputMonitor&) = delete;

  bool ok() const { return view_ && buffer_ready_.valid() && data_ready_.valid(); }
  // Another viewer would take the text first.
  bool another_monitor() const { return another_monitor_; }

  // Runs `write` with the buffer open, on this thread: OutputDebugStringA returns once the
  // text is in the buffer. Returns the first text that this process wrote with its process
  // id, or nothing when none came within `wait_ms`. The channel is the whole session's: texts
  // of other programs (a test program that runs beside this one reports its failures and
  // skips there too) are taken and passed over.
  template <typename Write>
  std::optional<std::pair<DWORD, std::string>> Take(Write write, DWORD wait_ms) {
    const ULONGLONG deadline = GetTickCount64() + wait_ms;
    SetEvent(buffer_ready_.get());
    write();
    std::optional<std::pair<DWORD, std::string>> taken;
    for (;;) {
      const ULONGLONG now = GetTickCount64();
      if (now >= deadline ||
          WaitForSingleObject(data_ready_.get(), static_cast<DWORD>(deadline - now)) !=
              WAIT_OBJECT_0) {
        break;
      }
      const auto* bytes = static_cast<const char*>(view_);
      DWORD pid = 0;
      std::memcpy(&pid, bytes, sizeof(pid));
      const char* text = bytes + sizeof(pid);
      if (pid == GetCurrentProcessId()) {
        taken = std::make_pair(pid, std::string(text, strnlen(text, kBufferBytes - sizeof(pid))));
        break;
      }
      SetEvent(buffer_ready_.get());
    }
    ResetEvent(buffer_ready_.get());
    return taken;
  }

 private:
  base::ScopedHandle mapping_;
  bool another_monitor_;
  base::ScopedHandle buffer_ready_;
  base::ScopedHandle data_ready_;
  void* view_;
};

class LogDebuggerOutputTest : public quarn::test::LogFileTest {
 protected:
  void SetUp() override {
    quarn::test::LogFileTest::SetUp();
    if (IsDebuggerPresent())
      GTEST_SKIP() << "an attached debugger takes the text instead";
    ASSERT_TRUE(monitor_.ok()) << GetLastError();
    if (monitor_.another_monitor())
      GTEST_SKIP() << "another debug viewer runs";
    SetLogLineItems(false, false, false, false);
  }

  static bool StartWith(uint32_t destinations, const std::string& path) {
    LogSettings settings;
    settings.destinations = destinations;
    settings.filePath = base::UTF8ToUTF16(path);
    return StartLogging(settings);
  }

  DebuggerOutputMonitor monitor_;
};

TEST_F(LogDebuggerOutputTest, EveryLineReachesTheDebuggerWithLogToDebugger) {
  const std::string path = Path("d.log");
  ASSERT_TRUE(StartWith(LogToDebugger | LogToFile, path));
  std::string file_text;
  for (const LogSeverity severity : {LOG_INFO, LOG_WARNING, LOG_ERROR}) {
    SCOPED_TRACE(severity);
    const std::string line =
        "[" + SeverityName(severity) + ":logging_win_unittest.cc(5)] to the debugger\n";
    testing::internal::CaptureStderr();
    const auto taken = monitor_.Take(
        [severity] { LogRecord(__FILE__, 5, severity).stream() << "to the debugger"; }, 10000);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), line);
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(taken->first, GetCurrentProcessId());
    EXPECT_EQ(taken->second, line);
    file_text += line;
  }
  EXPECT_EQ(ReadFileToString(path), file_text);
  ASSERT_TRUE(Start(Path("after.log")));
}

// The updater's own setting: its lines never reach the debugger, ERROR lines included.
TEST_F(LogDebuggerOutputTest, FileOnlyLinesStayAwayFromTheDebugger) {
  ASSERT_TRUE(StartWith(LogToFile, Path("f.log")));
  testing::internal::CaptureStderr();
  const auto taken = monitor_.Take(
      [] { LogRecord(__FILE__, __LINE__, LOG_ERROR).stream() << "not for the debugger"; }, 500);
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(taken.has_value()) << taken->second;
}

// Another process (a viewer, a second tool) holds the log open without delete sharing, so
// that the rename at the limit fails: the full lines still move to the older file, the log
// starts again empty where the holder sees it, one line says so, and the limit holds.
class HeldLogTest : public quarn::test::LogFileTest {};

TEST_F(HeldLogTest, FullLogHeldByAnotherProcessStillRotates) {
  const std::string path = Path("held.log");
  SetLogLineItems(false, false, false, false);
  LogSettings settings;
  settings.filePath = base::UTF8ToUTF16(path);
  settings.maxFileBytes = 600;
  ASSERT_TRUE(StartLogging(settings));
  LOG(INFO) << "first";
  const base::ScopedHandle holder(CreateFileW(
      reinterpret_cast<const wchar_t*>(base::UTF8ToUTF16(path).c_str()), GENERIC_READ,
      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(holder.valid()) << GetLastError();
  ASSERT_FALSE(MoveFileExW(reinterpret_cast<const wchar_t*>(base::UTF8ToUTF16(path).c_str()),
                           reinterpret_cast<const wchar_t*>(base::UTF8ToUTF16(path + ".x").c_str()),
                           MOVEFILE_REPLACE_EXISTING))
      << "the holder must keep the file from being renamed";

  // "first" and this line fit, the next one does not.
  const std::string filler(520, 'f');
  LOG(INFO) << filler;
  const std::string before = ReadFileToString(path);
  LOG(INFO) << "after";
  EXPECT_EQ(ReadFileToString(path + ".old"), before);
  const std::string now = ReadFileToString(path);
  EXPECT_LE(now.size(), settings.maxFileBytes);
  EXPECT_NE(now.find("WARNING:logging.cc("), std::string::npos) << now;
  EXPECT_NE(now.find("The full log could not be renamed"), std::string::npos) << now;
  EXPECT_EQ(now.find(filler), std::string::npos) << now;
  EXPECT_NE(now.find("] after\n"), std::string::npos) << now;
  ASSERT_TRUE(Start(Path("after.log")));
}

}  // namespace
}  // namespace logging
