// End-to-end runs of the updater executable against an update service, a package server
// and a browser pipe, all on this machine and started and stopped by the tests. The
// executable is the test build of the updater (same sources as the shipped one; only its
// entry point takes a loopback update endpoint from the test, see test/loopback_entry_point.cc).

#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "testing/fake_update_service.h"
#include "testing/md5_hex.h"
#include "testing/pipe_server.h"
#include "testing/process_runner.h"
#include "testing/recording_http_server.h"
#include "testing/scoped_temp_dir.h"
#include "testing/test_signing.h"

namespace {

using quarn::test::FakeUpdateService;
using quarn::test::Md5Hex;
using quarn::test::PipeServer;
using quarn::test::ProcessOptions;
using quarn::test::ProcessResult;
using quarn::test::ReadFileToString;
using quarn::test::RecordedRequest;
using quarn::test::RecordingHttpServer;
using quarn::test::ScriptedReply;
using Clock = std::chrono::steady_clock;

constexpr char kAppKey[] = "quarn_app";
constexpr char kPackagePath[] = "/packages/quarn_app.exe";

bool Exists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

class UpdaterEndToEndTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service_.ok());
    ASSERT_TRUE(packages_.ok());
    user_dir_ = temp_.Append("user");
    run_dir_ = temp_.Append("run");
    ASSERT_EQ(mkdir(user_dir_.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(run_dir_.c_str(), 0700), 0);
    log_path_ = user_dir_ + "/quarn_browser_updater.log";
    args_path_ = temp_.Append("installer_args.txt");
    package_path_ = user_dir_ + "/" + kAppKey + ".exe";
    packages_.SetHandler([this](const RecordedRequest& request) {
      ScriptedReply reply = PackageReply();
      if (request.target != kPackagePath) {
        reply = ScriptedReply();
        reply.status = 404;
      }
      return reply;
    });
  }

  // An installer package: records its arguments, one per line, then exits with `code`.
  std::string Installer(int code) const {
    return "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" + args_path_ + "'\nexit " +
           std::to_string(code) + "\n";
  }
  // The service offers `package` with the digest `md5` (the package's own by default).
  void OfferPackage(const std::string& package, std::optional<std::string> md5 = std::nullopt) {
    SetPackageReply([&](ScriptedReply& reply) { reply.body = package; });
    service_.SetAnswer(
        200, FakeUpdateService::OfferBody("policy-1", "100.1", packages_.Url(kPackagePath),
                                          md5.value_or(Md5Hex(package))));
  }

  // The browser's runtime directory is the test's own, so the pipe and the single-instance
  // lock are private to the test.
  ProcessOptions Options(const std::vector<std::string>& args) const {
    ProcessOptions options;
    options.argv = {QUARN_UPDATER_LOOPBACK_EXE};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.environment["XDG_RUNTIME_DIR"] = run_dir_;
    options.environment["QUARN_TEST_UPDATE_ENDPOINT"] = service_.endpoint();
    for (const auto& [name, value] : environment_) {
      options.environment[name] = value;
    }
    options.environment["QUARN_TEST_UPDATE_KEYS"] = service_keys_;
    options.working_directory = temp_.path();
    return options;
  }
  std::vector<std::string> Switches(const std::string& user_dir) const {
    return {std::string("--appKey=") + kAppKey, "--versionCode=100", "--userDir=" + user_dir};
  }
  // Runs the updater once with all three switches; the exit code, or -1 when it did not end
  // by itself.
  int Run() { return RunWith(Switches(user_dir_)); }
  int RunWith(const std::vector<std::string>& args) {
    ProcessResult result = quarn::test::RunProcess(Options(args));
    ended_at_ = Clock::now();
    EXPECT_TRUE(result.started);
    EXPECT_FALSE(result.timed_out);
    return result.exit_code;
  }

  std::string Log() const { return ReadFileToString(log_path_); }
  // The messages of the log (what follows ")] " on each line), in order.
  std::vector<std::string> Messages() const {
    std::vector<std::string> messages;
    std::string log = Log();
    size_t start = 0;
    while (start < log.size()) {
      size_t end = log.find('\n', start);
      std::string line = log.substr(start, end - start);
      size_t at = line.find(")] ");
      if (at != std::string::npos) {
        messages.push_back(line.substr(at + 3));
      }
      if (end == std::string::npos) {
        break;
      }
      start = end + 1;
    }
    return messages;
  }
  bool Logged(const std::string& message) const {
    for (const std::string& m : Messages()) {
      if (m == message) {
        return true;
      }
    }
    return false;
  }

  ScriptedReply PackageReply() {
    std::lock_guard<std::mutex> lock(package_mutex_);
    return package_reply_;
  }
  void SetPackageReply(const std::function<void(ScriptedReply&)>& change) {
    std::lock_guard<std::mutex> lock(package_mutex_);
    change(package_reply_);
  }

  quarn::test::ScopedTempDir temp_;
  // Before the servers, whose threads read it, so that it outlives them.
  std::mutex package_mutex_;
  ScriptedReply package_reply_;  // guarded by package_mutex_
  FakeUpdateService service_;
  RecordingHttpServer packages_;
  std::string user_dir_;
  std::string run_dir_;
  std::string log_path_;
  std::string args_path_;
  std::string package_path_;
  // The update service keys of the build under test; empty: unsigned answers.
  std::string service_keys_;
  Clock::time_point ended_at_;
  // More variables for the updater's environment.
  std::map<std::string, std::string> environment_;
};

TEST_F(UpdaterEndToEndTest, InstalledUpdateNotifiesTheBrowserAndStaysTwoSeconds) {
  PipeServer browser(run_dir_ + "/quarn_updater_pipe_name");
  ASSERT_TRUE(browser.listening());
  OfferPackage(Installer(0));

  EXPECT_EQ(Run(), 101) << Log();

  auto connections = browser.WaitForConnections(1, std::chrono::seconds(10));
  ASSERT_EQ(connections.size(), 1u);
  std::string expected;
  for (char c : std::string("CheckUpgrade")) {
    expected.push_back(c);
    expected.push_back('\0');
  }
  expected.resize(8192, '\0');
  EXPECT_EQ(connections[0].bytes, expected);
  // The server stamps the last byte when its reader thread gets to it, which on a loaded
  // machine is a few milliseconds after the updater sent it and began its wait.
  EXPECT_GE(ended_at_ - connections[0].last_byte_at,
            std::chrono::seconds(2) - std::chrono::milliseconds(50));

  EXPECT_EQ(ReadFileToString(args_path_), "--do-not-launch-chrome\n--install-quiet\n");
  EXPECT_FALSE(Exists(package_path_));
  ASSERT_EQ(packages_.request_count(), 1u);
  EXPECT_EQ(packages_.requests()[0].target, kPackagePath);

  // The log of a normal run, line by line (the query's and the policy store's lines are
  // the query's business; only their place is checked here).
  std::vector<std::string> messages = Messages();
  std::vector<std::string> order = {
      "Device Mac:",
      "appKey:quarn_app",
      "current version:100",
      "user data dir:" + user_dir_,
      "Request string:",
      "Response code:200",
      "Response string:",
      "The new version is: 100.1",
      "The download url is: " + packages_.Url(kPackagePath),
      "Start to download the application.",
      "Download the application end.",
      "Download the application succeed.",
      "Start to install the application with command line:" + package_path_ +
          " --do-not-launch-chrome --install-quiet",
      "Install the application succeed.",
  };
  size_t next = 0;
  for (const std::string& message : messages) {
    if (next < order.size() && message.rfind(order[next], 0) == 0) {
      ++next;
    }
  }
  EXPECT_EQ(next, order.size()) << "missing or out of order: "
                                << order[std::min(next, order.size() - 1)] << "\n"
                                << Log();
  // Only the policy-id store may warn on a first run (no id stored yet).
  EXPECT_EQ(Log().find(":ERROR:"), std::string::npos) << Log();
  for (const char* file : {"main.cc", "application.cc", "namedpipe_client.cc"}) {
    EXPECT_EQ(Log().find(std::string(":WARNING:") + file), std::string::npos) << Log();
  }
}

TEST_F(UpdaterEndToEndTest, InstalledUpdateWithoutBrowserEndsWithoutWaiting) {
  // The installer notes when it ended, in nanoseconds of the realtime clock.
  OfferPackage("#!/bin/sh\ndate +%s%N > '" + args_path_ + ".ended'\nexit 0\n");
  EXPECT_EQ(Run(), 101) << Log();
  auto ended = std::chrono::system_clock::now();
  EXPECT_TRUE(Logged("There is no named pipe instance.")) << Log();
  std::string installer_end = ReadFileToString(args_path_ + ".ended");
  ASSERT_FALSE(installer_end.empty());
  auto installer_ended = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::nanoseconds(std::stoll(installer_end))));
  // The run went on to its end without the two seconds it waits after a send.
  EXPECT_LT(ended - installer_ended, std::chrono::seconds(2));
  EXPECT_FALSE(Exists(package_path_));
}

TEST_F(UpdaterEndToEndTest, ExitCodesOfFailedAndDeclinedUpdates) {
  struct Case {
    const char* what;
    std::string answer;   // empty: offer the package
    std::string package;  // what the package server serves
    int package_status;
    std::optional<std::string> md5;  // announced digest; nothing: the package's own
    int exit_code;
    std::vector<std::string> lines;  // messages the log must hold
    bool downloads;
    bool installer_runs;
  } cases[] = {
      {"no update",
       R"({"hasUpdate":false})",
       "",
       200,
       std::nullopt,
       102,
       {"There is no new version."},
       false,
       false},
      {"diff patch source missing",
       "",
       Installer(50),
       200,
       std::nullopt,
       102,
       {"Install the application failed, exit code:50", "Diff patch source is missing."},
       true,
       true},
      {"installer fails",
       "",
       Installer(3),
       200,
       std::nullopt,
       103,
       {"Install the application failed, exit code:3", "Unknown error code:3"},
       true,
       true},
      {"package not found",
       "",
       Installer(0),
       404,
       std::nullopt,
       103,
       {"Download application failed: 5", "There is no application package to install.",
        "Unknown error code:202"},
       true,
       false},
      {"digest mismatch",
       "",
       Installer(0),
       200,
       Md5Hex("another package"),
       103,
       {"Download application failed: 4", "There is no application package to install.",
        "Unknown error code:202"},
       true,
       false},
      {"no fileMd5",
       "{\"hasUpdate\":true,\"downloadUrl\":\"" + packages_.Url(kPackagePath) + "\"}",
       Installer(0),
       200,
       std::nullopt,
       103,
       {"The update gives no fileMd5, the package can not be verified and is not downloaded.",
        "There is no application package to install.", "Unknown error code:202"},
       false,
       false},  // nothing is fetched that could not be checked
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove(log_path_.c_str());
    std::remove(args_path_.c_str());
    OfferPackage(c.package, c.md5);
    SetPackageReply([&](ScriptedReply& reply) { reply.status = c.package_status; });
    if (!c.answer.empty()) {
      service_.SetAnswer(200, c.answer);
    }
    const size_t downloads_before = packages_.request_count();
    EXPECT_EQ(Run(), c.exit_code) << Log();
    EXPECT_EQ(packages_.request_count() > downloads_before, c.downloads);
    for (const std::string& line : c.lines) {
      EXPECT_TRUE(Logged(line)) << line << "\n" << Log();
    }
    EXPECT_EQ(Exists(args_path_), c.installer_runs);
    EXPECT_FALSE(Exists(package_path_));
  }
}

TEST_F(UpdaterEndToEndTest, SecondInstanceEndsAtOnceWhileOneRuns) {
  // The first run is held in its download until the second one has ended.
  OfferPackage(Installer(0));
  SetPackageReply([](ScriptedReply& reply) { reply.hold_before_reply = true; });
  ProcessResult first;
  std::thread first_run([&] { first = quarn::test::RunProcess(Options(Switches(user_dir_))); });
  const bool held = packages_.WaitForHolds(1, std::chrono::seconds(30));
  const std::string log_before = Log();
  if (held) {
    EXPECT_EQ(Run(), 104);
    EXPECT_EQ(Log(), log_before);  // the second one wrote nothing
  }
  packages_.ReleaseHolds();
  first_run.join();
  ASSERT_TRUE(held);
  EXPECT_EQ(first.exit_code, 101) << Log();
}

TEST_F(UpdaterEndToEndTest, UserDirEndingInASeparator) {
  OfferPackage(Installer(0));
  EXPECT_EQ(RunWith(Switches(user_dir_ + "/")), 101) << Log();
  EXPECT_TRUE(Logged("user data dir:" + user_dir_ + "/")) << Log();
  EXPECT_TRUE(Logged("Start to install the application with command line:" + user_dir_ + "//" +
                     kAppKey + ".exe --do-not-launch-chrome --install-quiet"))
      << Log();
  EXPECT_EQ(ReadFileToString(args_path_), "--do-not-launch-chrome\n--install-quiet\n");
  EXPECT_FALSE(Exists(package_path_));
}

TEST_F(UpdaterEndToEndTest, TimeLimitsEndTheRunWith103AndFreeTheLock) {
  const struct {
    const char* what;
    const char* variable;
    std::string package;
    std::chrono::milliseconds write_delay;
    std::vector<std::string> lines;
  } cases[] = {
      // A package server that sends 2 bytes a second.
      {"download",
       "QUARN_TEST_DOWNLOAD_TIME_LIMIT_MS",
       Installer(0) + std::string(100, '#'),
       std::chrono::milliseconds(1000),
       {"The download did not end within 1 second, it was stopped.",
        "Download application failed: 7", "Unknown error code:202"}},
      // An installer that waits for a child of its own that sleeps.
      {"installer",
       "QUARN_TEST_INSTALLER_TIME_LIMIT_MS",
       "#!/bin/sh\nsleep 30 &\nwait\n",
       std::chrono::milliseconds(0),
       {"The installer did not end within 1 second, it was ended.",
        "Install the application failed, exit code:-1", "Unknown error code:-1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove(log_path_.c_str());
    OfferPackage(c.package);
    SetPackageReply([&](ScriptedReply& reply) {
      reply.write_size = 2;
      reply.write_delay = c.write_delay;
    });
    environment_ = {{c.variable, "1000"}};
    const Clock::time_point started = Clock::now();
    EXPECT_EQ(Run(), 103) << Log();
    EXPECT_LT(ended_at_ - started, std::chrono::seconds(20));
    for (const std::string& line : c.lines) {
      EXPECT_TRUE(Logged(line)) << line << "\n" << Log();
    }
    EXPECT_FALSE(Exists(package_path_));

    // The lock went with the run: the next one goes ahead at once.
    environment_.clear();
    service_.SetAnswer(200, R"({"hasUpdate":false})");
    EXPECT_EQ(Run(), 102) << Log();
  }
}

// A build without keys never goes back: an older version is refused before any download,
// whatever the answer says of it.
TEST_F(UpdaterEndToEndTest, UnsignedBuildRefusesAnOlderVersion) {
  const std::string package = Installer(0);
  SetPackageReply([&](ScriptedReply& reply) { reply.body = package; });
  service_.SetAnswer(
      200, R"({"hasUpdate":true,"targetVersionCode":"50","intendedRollback":true,"downloadUrl":")" +
               packages_.Url(kPackagePath) + R"(","fileMd5":")" + Md5Hex(package) + "\"}");
  EXPECT_EQ(Run(), 102) << Log();
  EXPECT_TRUE(Logged("The offered version 50 is not newer than the current version 100; refused."))
      << Log();
  EXPECT_EQ(packages_.request_count(), 0u);
  EXPECT_FALSE(Exists(args_path_));
}

// A build with update service keys installs a signed offer of a newer version; it refuses
// the same offer unsigned, a signed offer of an older version and an oversized answer,
// without downloading anything.
TEST_F(UpdaterEndToEndTest, SignedBuildTakesOnlySignedOffersOfNewerVersions) {
  service_keys_ = std::string("e2e-1=") + quarn::test::kTestSigningKey.public_key_hex;
  const std::string package = Installer(0);
  SetPackageReply([&](ScriptedReply& reply) { reply.body = package; });
  const auto offer = [&](const std::string& version) {
    return R"({"hasUpdate":true,"targetVersionCode":")" + version + R"(","downloadUrl":")" +
           packages_.Url(kPackagePath) + R"(","fileMd5":")" + Md5Hex(package) +
           R"(","fileSha256":")" + quarn::test::Sha256Hex(package) + "\"}";
  };
  service_.SignAnswers(quarn::test::kTestSigningKey, "e2e-1");
  service_.SetAnswer(200, offer("100.1"));
  EXPECT_EQ(Run(), 101) << Log();
  EXPECT_TRUE(Logged("The update answer is signed with the key e2e-1.")) << Log();
  EXPECT_EQ(ReadFileToString(args_path_), "--do-not-launch-chrome\n--install-quiet\n");

  const struct {
    const char* what;
    std::string answer;
    bool signed_answer;
    std::string error;
  } refused[] = {
      {"unsigned", offer("100.1"), false, "The update answer carries no signature; ignored."},
      {"older", offer("2.0.0"), true,
       "The offered version 2.0.0 is not newer than the current version 100; refused."},
      {"oversized", offer("100.1") + std::string(16 * 1024 * 1024, ' '), true,
       "The update answer is larger than 1048576 bytes; ignored."},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    std::remove(log_path_.c_str());
    std::remove(args_path_.c_str());
    service_.SetAnswer(200, c.answer);
    if (c.signed_answer)
      service_.SignAnswers(quarn::test::kTestSigningKey, "e2e-1");
    else
      service_.SetSignatureHeaders(nullptr);
    const size_t downloads_before = packages_.request_count();
    EXPECT_EQ(Run(), 102) << Log();
    EXPECT_TRUE(Logged(c.error)) << Log();
    EXPECT_EQ(packages_.request_count(), downloads_before);
    EXPECT_FALSE(Exists(args_path_));
  }
}

}  // namespace
