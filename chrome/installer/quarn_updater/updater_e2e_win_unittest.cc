// End-to-end runs of the Windows updater: the test build (quarn_updater_loopback.exe, same
// run, update endpoint from the test) and the shipped quarn_updater.exe, against an update
// service, a package server and the browser's named pipe, all started by the tests. The
// package is a small Windows program that records its command line and exits with the code
// the test chose.
//
// The single-instance mutex and the browser's pipe are named objects shared by every program
// of the session (one Wine prefix): these tests must not run beside other updaters.

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "chrome/installer/quarn_updater/main.h"
#include "chrome/installer/quarn_updater/namedpipe_client.h"
#include "gtest/gtest.h"
#include "testing/build_path.h"
#include "testing/command_line_recorder.h"
#include "testing/logged_text.h"
#include "testing/md5_hex.h"
#include "testing/network_peers.h"
#include "testing/pipe_server.h"
#include "testing/scoped_temp_dir.h"
#include "testing/test_signing.h"
#include "testing/updater_end_to_end_fixture.h"

namespace {

using quarn::test::Md5Hex;
using quarn::test::PipeServer;
using quarn::test::ProcessResult;
using quarn::test::ScriptedReply;
using quarn::test::Utf8Path;

// The 8192-byte block that carries `text` (ASCII) on the pipe.
std::string PipeBlock(const std::string& text) {
  std::string block;
  for (char c : text) {
    block.push_back(c);
    block.push_back('\0');
  }
  block.resize(NamedPipeClient::kMessageBytes, '\0');
  return block;
}

// The installer package is the command line recorder (see RecordingInstaller), which shows
// how the system split the command line the updater rendered.
class UpdaterWinEndToEndTest : public quarn::test::UpdaterEndToEndFixture {
 protected:
  UpdaterWinEndToEndTest()
      : UpdaterEndToEndFixture(quarn::test::NativeBuildPath(QUARN_UPDATER_LOOPBACK_EXE)),
        record_path_(installer_.record_path()) {}

  int Run(const char* program, const std::vector<std::string>& args) {
    return RunProgram(quarn::test::NativeBuildPath(program), args);
  }
  int RunLoopback() { return UpdaterEndToEndFixture::Run(); }
  std::vector<std::string> Switches() const { return UpdaterEndToEndFixture::Switches(user_dir_); }

  std::string InstallerCommandLine() const {
    return "\"" + package_path_ + "\" --do-not-launch-chrome --install-quiet";
  }
  // Whether the installer recorded exactly the rendered command line, which the system split
  // into the package path and the two switches.
  void ExpectInstallerStartedWith(const std::string& package_path) const {
    const std::optional<quarn::test::CommandLineRecord> record =
        quarn::test::ReadCommandLineRecord(record_path_);
    ASSERT_TRUE(record.has_value()) << "the installer did not run";
    EXPECT_EQ(record->command_line,
              "\"" + package_path + "\" --do-not-launch-chrome --install-quiet");
    EXPECT_EQ(record->args, (std::vector<std::string>{package_path, "--do-not-launch-chrome",
                                                      "--install-quiet"}));
  }

  const std::string record_path_;
};

TEST_F(UpdaterWinEndToEndTest, InstalledUpdateNotifiesTheBrowserThroughItsPipe) {
  PipeServer browser(NamedPipeClient::PipePath(kBrowserPipeName));
  ASSERT_TRUE(browser.listening());
  OfferInstaller(0);

  EXPECT_EQ(RunLoopback(), kExitUpdated) << Log();

  const std::vector<PipeServer::Connection> connections =
      browser.WaitForConnections(1, std::chrono::seconds(10));
  ASSERT_EQ(connections.size(), 1u);
  // One write of exactly one block.
  EXPECT_EQ(connections[0].messages, std::vector<std::string>{PipeBlock("CheckUpgrade")});
  // The updater stays 2 seconds after its write. The server stamps the block when its thread
  // gets to read it, which on a loaded machine under Wine can be a few hundred milliseconds
  // after the write; a run that did not wait ends within moments of its write.
  EXPECT_GE(ended_at_ - connections[0].last_byte_at, std::chrono::milliseconds(1500));

  // The installer was started with exactly the two switches, its path quoted.
  ExpectInstallerStartedWith(package_path_);
  EXPECT_FALSE(Exists(package_path_));
  ASSERT_EQ(packages_.request_count(), 1u);
  EXPECT_EQ(packages_.requests()[0].target, kPackagePath);

  ExpectLoggedInOrder(InstalledRunMessages(InstallerCommandLine()));
  EXPECT_EQ(Log().find(":ERROR:"), std::string::npos) << Log();
  EXPECT_FALSE(Logged("There is no named pipe instance.")) << Log();

  // Every line: "[" pid ":" tid ":" MMDD "/" hhmmss "." mmm ":" severity ":" file "(" line ")] ",
  // all written by the run's main thread.
  const std::regex prefix(
      R"(\[(\d+):(\d+):\d{4}/\d{6}\.\d{3}:(INFO|WARNING|ERROR):[a-z_]+\.cc\(\d+\)\] )");
  std::string thread_id;
  const std::string log = Log();
  size_t start = 0;
  while (start < log.size()) {
    const size_t end = log.find('\n', start);
    ASSERT_NE(end, std::string::npos) << "unterminated last line";
    const std::string line = log.substr(start, end - start);
    const std::string head = line.substr(0, line.find(")] ") + 3);
    std::smatch match;
    ASSERT_TRUE(std::regex_match(head, match, prefix)) << line;
    EXPECT_EQ(match[1], std::to_string(pid_));
    if (thread_id.empty()) {
      thread_id = match[2];
    }
    EXPECT_EQ(match[2], thread_id);
    start = end + 1;
  }
}

TEST_F(UpdaterWinEndToEndTest, InstalledUpdateWithoutBrowserStillEndsWith101) {
  OfferInstaller(0);
  EXPECT_EQ(RunLoopback(), kExitUpdated) << Log();
  EXPECT_TRUE(Logged("There is no named pipe instance.")) << Log();
  ExpectInstallerStartedWith(package_path_);
  EXPECT_FALSE(Exists(package_path_));
}

// The query and the package over TLS, both through a proxy: the host's TLS fronts (verified
// against the test CA, as a company CA would be) before the test's plain service and package
// server, and the host's proxy named the way users name it.
TEST_F(UpdaterWinEndToEndTest, UpdateOverTlsThroughAProxy) {
  QUARN_REQUIRE_NETWORK_PEERS(peers);
  const std::string ca = temp_.Append("ca.pem");
  ASSERT_TRUE(peers.WriteCaFile(ca));
  const std::optional<std::string> proxy = peers.ProxyUrl();
  ASSERT_TRUE(proxy);
  const auto port_of = [](const std::string& url) {
    return static_cast<uint16_t>(std::stoi(url.substr(url.rfind(':') + 1)));
  };
  const std::optional<uint16_t> service_front =
      peers.OpenTlsFront(port_of(service_.endpoint()), quarn::test::NetworkPeers::kLocalhost);
  const std::optional<uint16_t> package_front =
      peers.OpenTlsFront(packages_.port(), quarn::test::NetworkPeers::kLocalhost);
  ASSERT_TRUE(service_front && package_front);
  const std::string service_host = "localhost:" + std::to_string(*service_front);
  const std::string package_host = "localhost:" + std::to_string(*package_front);

  const std::string package = installer_.Package(0);
  SetPackageReply([&](ScriptedReply& reply) { reply.body = package; });
  service_.SetAnswer(
      200, quarn::test::FakeUpdateService::OfferBody(
               "policy-1", "100.1", "https://" + package_host + kPackagePath, Md5Hex(package)));
  environment_["QUARN_TEST_UPDATE_ENDPOINT"] =
      "https://" + service_host + quarn::test::FakeUpdateService::kPath;
  environment_["QUARN_TEST_CA_FILE"] = ca;
  environment_["https_proxy"] = *proxy;

  EXPECT_EQ(RunLoopback(), kExitUpdated) << Log();
  ExpectInstallerStartedWith(package_path_);
  EXPECT_EQ(service_.requests().size(), 1u);
  EXPECT_EQ(packages_.request_count(), 1u);
  const std::optional<std::string> proxy_log = peers.ProxyLog();
  ASSERT_TRUE(proxy_log);
  EXPECT_NE(proxy_log->find("CONNECT " + service_host), std::string::npos) << *proxy_log;
  EXPECT_NE(proxy_log->find("CONNECT " + package_host), std::string::npos) << *proxy_log;
}

TEST_F(UpdaterWinEndToEndTest, DeclinedAndFailedUpdates) {
  struct Case {
    const char* what;
    bool offer;  // false: the service offers nothing
    int package_status;
    std::optional<std::string> md5;  // announced digest; nothing: the package's own
    int installer_exit_code;
    int exit_code;
    std::vector<std::string> lines;  // messages the log must hold
    bool installer_runs;
  } cases[] = {
      {"no update",
       false,
       200,
       std::nullopt,
       0,
       kExitNoUpdate,
       {"There is no new version."},
       false},
      {"diff patch source missing",
       true,
       200,
       std::nullopt,
       50,
       kExitNoUpdate,
       {"Install the application failed, exit code:50", "Diff patch source is missing."},
       true},
      {"installer fails",
       true,
       200,
       std::nullopt,
       3,
       kExitUpdateFailed,
       {"Install the application failed, exit code:3", "Unknown error code:3"},
       true},
      {"package not found",
       true,
       404,
       std::nullopt,
       0,
       kExitUpdateFailed,
       {"Download application failed: 5", "There is no application package to install.",
        "Unknown error code:202"},
       false},
      {"digest mismatch",
       true,
       200,
       Md5Hex("another package"),
       0,
       kExitUpdateFailed,
       {"Download application failed: 4", "There is no application package to install.",
        "Unknown error code:202"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RemoveFile(log_path_);
    RemoveFile(record_path_);
    if (c.offer) {
      OfferInstaller(c.installer_exit_code, c.md5);
    } else {
      service_.SetAnswer(200, R"({"hasUpdate":false})");
    }
    SetPackageReply([&](ScriptedReply& reply) { reply.status = c.package_status; });
    EXPECT_EQ(RunLoopback(), c.exit_code) << Log();
    for (const std::string& line : c.lines) {
      EXPECT_TRUE(Logged(line)) << line << "\n" << Log();
    }
    EXPECT_EQ(Exists(record_path_), c.installer_runs);
    if (c.installer_runs) {
      ExpectInstallerStartedWith(package_path_);
    }
    EXPECT_FALSE(Exists(package_path_));
  }
}

// A build with update service keys, checking with CNG, installs a signed offer and refuses
// the same offer unsigned without downloading it.
TEST_F(UpdaterWinEndToEndTest, SignedBuildTakesOnlySignedOffers) {
  service_keys_ = std::string("e2e-1=") + quarn::test::kTestSigningKey.public_key_hex;
  const std::string installer = installer_.Package(0);
  SetPackageReply([&](ScriptedReply& reply) { reply.body = installer; });
  service_.SetAnswer(200, R"({"hasUpdate":true,"targetVersionCode":"100.1","downloadUrl":")" +
                              packages_.Url(kPackagePath) + R"(","fileMd5":")" + Md5Hex(installer) +
                              R"(","fileSha256":")" + quarn::test::Sha256Hex(installer) + "\"}");
  service_.SignAnswers(quarn::test::kTestSigningKey, "e2e-1");
  EXPECT_EQ(RunLoopback(), kExitUpdated) << Log();
  EXPECT_TRUE(Logged("The update answer is signed with the key e2e-1.")) << Log();
  ExpectInstallerStartedWith(package_path_);

  service_.SetSignatureHeaders(nullptr);
  const size_t downloads_before = packages_.request_count();
  EXPECT_EQ(RunLoopback(), kExitNoUpdate) << Log();
  EXPECT_TRUE(Logged("The update answer carries no signature; ignored.")) << Log();
  EXPECT_EQ(packages_.request_count(), downloads_before);
}

TEST_F(UpdaterWinEndToEndTest, HeldMutexMeansAnotherUpdaterRuns) {
  // What a running updater holds.
  HANDLE mutex = CreateMutexW(nullptr, TRUE, L"QuarnUpdater_ToAvoidDuplicateInstance");
  environment_["QUARN_TEST_LOCK_NAME"] = kSingleInstanceName;  // the test build's too
  ASSERT_NE(mutex, nullptr);
  ASSERT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS)) << "an updater runs";
  EXPECT_EQ(Run(QUARN_UPDATER_EXE, Switches()), kExitAlreadyRunning);
  EXPECT_EQ(Run(QUARN_UPDATER_LOOPBACK_EXE, Switches()), kExitAlreadyRunning);
  EXPECT_FALSE(Exists(log_path_)) << "nothing logged";
  CloseHandle(mutex);

  // Once it has gone, the next run goes ahead.
  EXPECT_EQ(RunLoopback(), kExitNoUpdate) << Log();
}

TEST_F(UpdaterWinEndToEndTest, SecondInstanceEndsAtOnceWhileOneRuns) {
  // The first run is held in its download until the second one has ended. Both take the
  // shipped executable's lock.
  environment_["QUARN_TEST_LOCK_NAME"] = kSingleInstanceName;
  OfferInstaller(0);
  SetPackageReply([](ScriptedReply& reply) {
    reply.hold_before_reply = true;
    reply.hold_limit = std::chrono::seconds(60);
  });
  ProcessResult first;
  std::thread first_run(
      [&] { first = quarn::test::RunProcess(Options(loopback_program_, Switches())); });
  const bool held = packages_.WaitForHolds(1, std::chrono::seconds(60));
  const std::string log_before = Log();
  if (held) {
    EXPECT_EQ(Run(QUARN_UPDATER_EXE, Switches()), kExitAlreadyRunning);
    EXPECT_EQ(Log(), log_before);  // the second one wrote nothing
  }
  packages_.ReleaseHolds();
  first_run.join();
  ASSERT_TRUE(held);
  EXPECT_EQ(first.exit_code, kExitUpdated) << Log();
}

TEST_F(UpdaterWinEndToEndTest, MissingSwitchEndsWith105WithoutLog) {
  const std::string user = "--userDir=" + user_dir_;
  const struct {
    std::vector<std::string> args;
    const char* why;
  } cases[] = {
      {{}, "nothing at all"},
      {{"--versionCode=1", user}, "no appKey"},
      {{"--appKey=a", user}, "no versionCode"},
      {{"--appKey=a", "--versionCode=1"}, "no userDir"},
      {{"--appKey=a", "--versionCode=1", "--userDir="}, "empty userDir"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(Run(QUARN_UPDATER_EXE, c.args), kExitBadArguments);
    EXPECT_FALSE(Exists(log_path_));
  }
  EXPECT_TRUE(std::filesystem::is_empty(Utf8Path(user_dir_)));
}

TEST_F(UpdaterWinEndToEndTest, UserDirEndingInASeparatorGivesADoubledOne) {
  OfferInstaller(0);
  EXPECT_EQ(Run(QUARN_UPDATER_LOOPBACK_EXE, {std::string("--appKey=") + kAppKey,
                                             "--versionCode=100", "--userDir=" + user_dir_ + "\\"}),
            kExitUpdated)
      << Log();
  const std::string doubled =
      "\"" + user_dir_ + "\\\\" + kAppKey + ".exe\" --do-not-launch-chrome --install-quiet";
  EXPECT_TRUE(Logged("Start to install the application with command line:" +
                     quarn::test::LoggedText(doubled)))
      << Log();
  ExpectInstallerStartedWith(user_dir_ + "\\\\" + kAppKey + ".exe");
  EXPECT_FALSE(Exists(package_path_));
}

}  // namespace
