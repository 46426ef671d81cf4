// The Win32 backend of the small platform services: ids, time, the executable and current
// directory, file deletion and the append-only log file.

#include <gtest/gtest.h>
#include <process.h>
#include <windows.h>

#include <filesystem>
#include <string>
#include <thread>

#include "base/files/append_file.h"
#include "base/files/file_util.h"
#include "base/process/process_info.h"
#include "base/time/time_util.h"
#include "common/utf_string_conversions.h"

namespace base {
namespace {

// A fresh directory under the temporary directory, removed with its content afterwards.
class PlatformWinFileTest : public testing::Test {
 protected:
  // Process id and test name make the directory unique among running tests. Leftovers under the
  // same name are removed first, because create_directories returns true only when it really
  // creates something.
  void SetUp() override {
    std::error_code error;
    dir_ = std::filesystem::temp_directory_path(error) /
           ("quarn_platform_" + std::to_string(GetCurrentProcessId()) + "_" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    ASSERT_FALSE(error);
    std::filesystem::remove_all(dir_, error);
    ASSERT_TRUE(std::filesystem::create_directories(dir_, error)) << error.message();
  }
  void TearDown() override {
    std::error_code error;
    // The error_code form does not throw, so a failed removal does not fail the test.
    std::filesystem::remove_all(dir_, error);
  }
  std::u16string Path(const std::u16string& name) const {
    // wchar_t and char16_t are both 16 bits wide on Windows, so the path is reinterpreted, not
    // converted.
    return std::u16string(reinterpret_cast<const char16_t*>(dir_.c_str())) + u"\\" + name;
  }
  // Returns the whole content, or a marker text that no test expects, so that a failed open is not
  // mistaken for an empty file.
  static std::string Read(const std::u16string& path) {
    std::string text;
    // Write sharing is needed because the log is still open for writing when it is read; without
    // it this open would fail.
    const HANDLE file = CreateFileW(reinterpret_cast<const wchar_t*>(path.c_str()), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
      return "<cannot open>";
    char buffer[4096];
    DWORD count = 0;
    // At the end of the file ReadFile succeeds with a count of zero, so both conditions are
    // needed.
    while (ReadFile(file, buffer, sizeof(buffer), &count, nullptr) && count > 0)
      text.append(buffer, count);
    CloseHandle(file);
    return text;
  }

  std::filesystem::path dir_;
};

TEST(PlatformWinTest, IdsAndTime) {
  EXPECT_EQ(CurrentProcessId(), static_cast<uint32_t>(_getpid()));
  const uint32_t main_thread = CurrentThreadId();
  uint32_t other = 0;
  // Joined before `other` is read; zero would mean that the thread never stored its id.
  std::thread([&other] { other = CurrentThreadId(); }).join();
  EXPECT_NE(other, main_thread);
  EXPECT_NE(other, 0u);

  const LocalTime now = LocalTimeNow();
  EXPECT_GE(now.year, 2024);
  EXPECT_TRUE(now.month >= 1 && now.month <= 12);
  EXPECT_TRUE(now.day >= 1 && now.day <= 31);
  EXPECT_TRUE(now.hour >= 0 && now.hour <= 23);
  EXPECT_TRUE(now.second >= 0 && now.second <= 59);
  EXPECT_TRUE(now.millisecond >= 0 && now.millisecond <= 999);
  const uint32_t before = TickCount();
  // Longer than the usual step of the system tick, about 10 to 16 ms, so the count must have
  // moved.
  Sleep(20);
  // Tested for change, not for growth, as a 32-bit millisecond count wraps to zero after about
  // 49.7 days.
  EXPECT_NE(TickCount(), before) << "milliseconds since start move";
}

TEST_F(PlatformWinFileTest, ExecutableCurrentDirectoryAndDelete) {
  const std::u16string exe = ExecutablePath();
  // Guards the index below; a bare drive root such as "C:\" already has three characters.
  ASSERT_GT(exe.size(), 3u);
  EXPECT_EQ(exe[1], u':') << "a full path with its drive";
  EXPECT_EQ(UTF16ToUTF8(exe.substr(exe.rfind(u'\\') + 1)), "base_unittests.exe");

  wchar_t previous[MAX_PATH];
  ASSERT_GT(GetCurrentDirectoryW(MAX_PATH, previous), 0u);
  ASSERT_TRUE(SetCurrentDirectoryW(dir_.c_str()));
  const std::optional<std::u16string> current = CurrentDirectory();
  // Restored before the checks: an ASSERT that left the test earlier would keep the process in
  // this directory, and Windows does not remove a directory that is in use as the current one.
  SetCurrentDirectoryW(previous);
  ASSERT_TRUE(current.has_value());
  EXPECT_EQ(*current, std::u16string(reinterpret_cast<const char16_t*>(dir_.c_str())));

  const std::u16string file = Path(u"f\u00E9.txt");
  const HANDLE made = CreateFileW(reinterpret_cast<const wchar_t*>(file.c_str()), GENERIC_WRITE, 0,
                                  nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(made, INVALID_HANDLE_VALUE);
  // Opened with no sharing, so the deletion below would fail while this handle exists.
  CloseHandle(made);
  EXPECT_TRUE(DeleteFilePath(file));
  EXPECT_FALSE(DeleteFilePath(file)) << "already gone";
}

TEST_F(PlatformWinFileTest, AppendOnlyFileAppendsAndShares) {
  const std::u16string file = Path(u"quarn_browser_updater.log");
  {
    // This writer lives only in the inner block, so the file already has content when it is opened
    // again; the later comparison shows that opening does not truncate.
    AppendOnlyFile earlier_run;
    ASSERT_TRUE(earlier_run.Open(file)) << "created when missing";
    EXPECT_TRUE(earlier_run.Write("earlier\n"));
  }
  AppendOnlyFile out;
  ASSERT_TRUE(out.Open(file));
  EXPECT_TRUE(out.Write("ab"));
  // A second process (here: a second handle) appends too; its writes never land on ours.
  AppendOnlyFile second;
  ASSERT_TRUE(second.Open(file));
  EXPECT_TRUE(second.Write("cd"));
  // Must land after "cd", although this handle last wrote at the end of "ab".
  EXPECT_TRUE(out.Write("ef"));
  // An empty write succeeds and, as the comparison below shows, adds nothing.
  EXPECT_TRUE(out.Write(""));
  // Readers see the lines while the file is open; nobody can delete it meanwhile.
  EXPECT_EQ(Read(file), "earlier\nabcdef");
  EXPECT_FALSE(DeleteFilePath(file));
  // Both handles have to go before the file can be deleted at the end.
  out.Close();
  second.Close();
  EXPECT_FALSE(out.IsOpen());
  EXPECT_FALSE(out.Write("x")) << "closed";
  EXPECT_TRUE(DeleteFilePath(file));

  AppendOnlyFile missing;
  // The parent directories do not exist, and opening does not make them; the object stays closed.
  EXPECT_FALSE(missing.Open(Path(u"no\\such\\dir\\f.log")));
  EXPECT_FALSE(missing.IsOpen());
}

}  // namespace
}  // namespace base
