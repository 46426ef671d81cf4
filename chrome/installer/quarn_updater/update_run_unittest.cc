// The run sequence up to the update query, driven in-process through RunUpdater: the same
// code as the executable, pointed at a local fake service. The executable itself can only
// ask the endpoint compiled into it. On Windows the run creates and closes the
// single-instance mutex of the session (one Wine prefix), so no other updater may run
// meanwhile.

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "base/process/process_info.h"
#include "base/process/single_instance_lock.h"
#include "chrome/installer/quarn_updater/main.h"
#include "chrome/installer/quarn_updater/update_query.h"
#include "chrome/installer/quarn_updater/update_utils.h"
#include "gtest/gtest.h"
#include "report_data/public/cpp/device_info_getter.h"
#include "testing/fake_update_service.h"
#include "testing/logged_text.h"
#include "testing/scoped_environment_variable.h"
#include "testing/scoped_log_capture.h"
#include "testing/scoped_temp_dir.h"
#include "testing/test_lock_name.h"

namespace {

using quarn::test::FakeUpdateService;
using quarn::test::LogLine;

// The built-in settings, against `endpoint`, without keys and with the lock `lock_name`.
RunSettings Settings(const std::string& endpoint, const std::string& lock_name) {
  RunSettings settings = BuiltInRunSettings();
  settings.update_endpoint = endpoint;
  settings.single_instance_name = lock_name;
  settings.service_keys.clear();
  settings.release_keys.clear();
  return settings;
}

class UpdateRunTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(user_dir_.path().empty());
    ASSERT_TRUE(work_dir_.ok());
    ASSERT_TRUE(service_.ok());
  }

  // One run with the three switches, against the fake service.
  int Run(const std::string& app_key, const std::string& version_code) {
    const std::vector<std::string> args = {"quarn_updater", "--appKey=" + app_key,
                                           "--versionCode=" + version_code,
                                           "--userDir=" + user_dir_.path()};
    std::vector<std::u16string> wide;
    for (const std::string& arg : args) {
      wide.emplace_back(arg.begin(), arg.end());  // ASCII
    }
    std::vector<const char16_t*> argv;
    for (const std::u16string& arg : wide) {
      argv.push_back(arg.c_str());
    }
    return RunUpdater(static_cast<int>(argv.size()), argv.data(),
                      Settings(service_.endpoint(), lock_name_.name()));
  }

  std::string LogText() const {
    return quarn::test::ReadFileToString(user_dir_.Append("quarn_browser_updater.log"));
  }

  std::string SentPolicyId(size_t request) const {
    for (const auto& [key, value] : FakeUpdateService::QueryPairs(service_.targets().at(request))) {
      if (key == "policyId") {
        return value;
      }
    }
    return "(none)";
  }

  quarn::test::ScopedTempDir user_dir_;
  // A lock of the test's own keeps other tests' updaters, and a real one, out of this run.
  quarn::test::ScopedTestLockName lock_name_;
  // On POSIX the browser's pipe is looked for in XDG_RUNTIME_DIR: a private one keeps a real
  // browser out of this run. Windows does not read it.
  quarn::test::ScopedTempDir runtime_dir_;
  quarn::test::ScopedEnvironmentVariable runtime_env_{"XDG_RUNTIME_DIR", runtime_dir_.path()};
  // The library's cookie file goes to the current directory.
  quarn::test::ScopedTempDir cookie_dir_;
  quarn::test::ScopedChdir work_dir_{cookie_dir_.path()};
  FakeUpdateService service_;
};

TEST_F(UpdateRunTest, LogOfRunWithoutUpdateInOrderAndFormat) {
  EXPECT_EQ(Run("stable", "120.0.1"), kExitNoUpdate);

  const std::string text = LogText();
  // Prefix items: process id, thread id (this test's thread runs the updater; on Linux the
  // main thread's id is the process id), timestamp.
  const std::string ids =
      std::to_string(base::CurrentProcessId()) + ":" + std::to_string(base::CurrentThreadId());
  const std::regex prefix("\\[" + ids +
                          ":\\d{4}/\\d{6}\\.\\d{3}:[A-Z]+:[a-z_]+\\.cc\\(\\d+\\)\\] .*");
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    ASSERT_NE(end, std::string::npos) << "unterminated last line";
    EXPECT_TRUE(std::regex_match(text.substr(start, end - start), prefix))
        << text.substr(start, end - start);
    start = end + 1;
  }

  const std::string url = service_.endpoint() +
                          "?appKey=stable&deviceMac=" + UpdateQuery::UrlEscape(GetDeviceMac()) +
                          "&platform=android_rom&policyId=&versionCode=120.0.1";
  const std::string body = R"({"hasUpdate":false})";
  // The priority line comes first. What it says depends on the test process's own priority,
  // which every in-process run lowers further, and on the system (Wine has no background
  // mode: a WARNING line then).
  std::vector<LogLine> lines = quarn::test::ScopedLogCapture::ParseLog(text);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0].file, "main.cc");
  EXPECT_TRUE(lines[0].message.rfind("The updater runs at a lower priority:", 0) == 0 ||
              lines[0].message.rfind("The updater's priority could not be lowered", 0) == 0)
      << lines[0].message;
  lines.erase(lines.begin());
  EXPECT_EQ(lines,
            (std::vector<LogLine>{
                {"WARNING", "update_utils.cc",
                 "It may be an error, or there is no file save policyId for first update query."},
                {"INFO", "update_query.cc", "Device Mac:" + GetDeviceMac()},
                {"INFO", "main.cc", "appKey:stable"},
                {"INFO", "main.cc", "current version:120.0.1"},
                {"INFO", "main.cc", "user data dir:" + quarn::test::LoggedText(user_dir_.path())},
                {"WARNING", "main.cc",
                 "This build has no update service keys and no release keys: it takes unsigned "
                 "update answers and unsigned packages."},
                {"INFO", "update_query.cc", "Request string:" + url},
                {"INFO", "update_query.cc", "Response code:200"},
                {"INFO", "update_query.cc", "Response string:" + body},
                {"INFO", "update_query.cc", "There is no new version."},
            }));
}

TEST_F(UpdateRunTest, UnreachableServiceEndsWithoutUpdate) {
  std::string endpoint;
  {
    FakeUpdateService gone;
    endpoint = gone.endpoint();
  }
  const std::u16string user_dir(user_dir_.path().begin(), user_dir_.path().end());
  const std::u16string a0 = u"quarn_updater", a1 = u"--appKey=k", a2 = u"--versionCode=1",
                       a3 = u"--userDir=" + user_dir;
  const char16_t* argv[] = {a0.c_str(), a1.c_str(), a2.c_str(), a3.c_str()};
  EXPECT_EQ(RunUpdater(4, argv, Settings(endpoint, lock_name_.name())), kExitNoUpdate);
  EXPECT_NE(LogText().find("Response code:0\n"), std::string::npos);
  // Told apart from "no update" by an ERROR line with the library's reason.
  EXPECT_NE(LogText().find(":ERROR:update_query.cc("), std::string::npos) << LogText();
  EXPECT_NE(LogText().find("The update service gave no answer, no update is looked for | "
                           "HttpRequestCapped: GET failed:" +
                           endpoint),
            std::string::npos)
      << LogText();
  EXPECT_NE(LogText().find("Couldn't connect to server"), std::string::npos) << LogText();
}

TEST_F(UpdateRunTest, StatusOtherThan200IsAnErrorLine) {
  service_.SetAnswer(500, R"({"hasUpdate":true})");
  EXPECT_EQ(Run("stable", "120.0.1"), kExitNoUpdate);
  const std::vector<LogLine> lines = quarn::test::ScopedLogCapture::ParseLog(LogText());
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      LogLine{"ERROR", "update_query.cc",
                              "The update service answered with the status 500, not 200; the "
                              "answer is ignored."}),
            lines.end())
      << LogText();
}

// The service may rely on every byte of versionCode: it is sent as given, only its log line
// is escaped and cut.
TEST_F(UpdateRunTest, LongVersionCodeIsSentWholeAndLoggedCut) {
  const std::string version(10000, '7');
  EXPECT_EQ(Run("stable", version), kExitNoUpdate);
  ASSERT_EQ(service_.targets().size(), 1u);
  EXPECT_NE(service_.targets()[0].find("versionCode=" + version), std::string::npos);
  const std::string text = LogText();
  EXPECT_NE(
      text.find("current version:" + std::string(4096, '7') + "...[cut: 10000 bytes in all]\n"),
      std::string::npos);
  EXPECT_EQ(text.find(std::string(4097, '7')), std::string::npos) << "logged whole somewhere";
}

// Wherever the platform keeps the lock: held here, it is held for the run.
TEST_F(UpdateRunTest, AnotherUpdaterGives104WithOneLineOnStandardError) {
  base::SingleInstanceLock other;
  ASSERT_EQ(other.Acquire(lock_name_.name()), base::SingleInstanceLock::State::kAcquired);
  testing::internal::CaptureStderr();
  EXPECT_EQ(Run("stable", "1"), kExitAlreadyRunning);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "quarn_updater: another updater of this user runs (exit code 104).\n");
  EXPECT_EQ(LogText(), "") << "nothing logged";
  EXPECT_TRUE(service_.targets().empty());
}

// A policy id handed out in one run's answer, and what the next run sends.
struct PolicyIdCase {
  const char* name;
  std::string answered;  // JSON string content, escapes included
  std::string stored;
  std::string sent;  // escaped, as in the URL
};

class PolicyIdRunTest : public UpdateRunTest, public testing::WithParamInterface<PolicyIdCase> {};

TEST_P(PolicyIdRunTest, NextRunSendsStoredId) {
  // An offer without a download location: the id is stored, the run has no update.
  service_.SetAnswer(200, R"({"hasUpdate":true,"policyId":")" + GetParam().answered + "\"}");
  EXPECT_EQ(Run("app", "1"), kExitNoUpdate);
  EXPECT_EQ(quarn::test::ReadFileToString(user_dir_.Append("app.txt")), GetParam().stored);

  service_.SetAnswer(200, R"({"hasUpdate":false})");
  EXPECT_EQ(Run("app", "1"), kExitNoUpdate);
  ASSERT_EQ(service_.targets().size(), 2u);
  EXPECT_EQ(SentPolicyId(0), "");
  EXPECT_EQ(SentPolicyId(1), GetParam().sent);
}

const PolicyIdCase kPolicyIdCases[] = {
    {"Plain", "pol-1", "pol-1", "pol-1"},
    {"Escaped", "a b+c&d", "a b+c&d", "a%20b%2Bc%26d"},
    {"Only100Of150Bytes", std::string(150, 'x'), std::string(150, 'x'), std::string(100, 'x')},
    {"CutAtZeroByte", "ab\\u0000cd", std::string("ab\0cd", 5), "ab"},
    {"Empty", "", "", ""},
};

INSTANTIATE_TEST_SUITE_P(Cases,
                         PolicyIdRunTest,
                         testing::ValuesIn(kPolicyIdCases),
                         [](const testing::TestParamInfo<PolicyIdCase>& param_info) {
                           return std::string(param_info.param.name);
                         });

}  // namespace
