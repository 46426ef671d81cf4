// End-to-end runs of the updater executable against an update service, a package server
// and a browser pipe, all on this machine and started and stopped by the tests. The
// executable is the test build of the updater (same sources as the shipped one; only its
// entry point takes a loopback update endpoint from the test, see test/loopback_entry_point.cc).

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "chrome/installer/quarn_updater/release_statement.h"
#include "gtest/gtest.h"
#include "testing/closed_loopback_port.h"
#include "testing/md5_hex.h"
#include "testing/pipe_server.h"
#include "testing/test_signing.h"
#include "testing/updater_end_to_end_fixture.h"

namespace {

using quarn::test::FakeUpdateService;
using quarn::test::Md5Hex;
using quarn::test::PipeServer;
using quarn::test::ProcessResult;
using quarn::test::ReadFileToString;
using quarn::test::ScriptedReply;
using Clock = std::chrono::steady_clock;

// The installer package is a shell script (see RecordingInstaller); some tests serve scripts
// of their own.
class UpdaterEndToEndTest : public quarn::test::UpdaterEndToEndFixture {
 protected:
  UpdaterEndToEndTest()
      : UpdaterEndToEndFixture(QUARN_UPDATER_LOOPBACK_EXE), args_path_(installer_.record_path()) {}

  std::string Installer(int code) { return installer_.Package(code); }

  // Where the installer records its arguments, one per line.
  const std::string args_path_;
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

  // The log of a normal run, line by line.
  ExpectLoggedInOrder(
      InstalledRunMessages(package_path_ + " --do-not-launch-chrome --install-quiet"));
  // Only the policy-id store may warn on a first run (no id stored yet), and the run that it
  // has no keys (listed above).
  EXPECT_EQ(Log().find(":ERROR:"), std::string::npos) << Log();
  EXPECT_EQ(Log().find(":WARNING:main.cc"), Log().rfind(":WARNING:main.cc")) << Log();
  for (const char* file : {"application.cc", "namedpipe_client.cc"}) {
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
    RemoveFile(log_path_);
    RemoveFile(args_path_);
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
  std::thread first_run(
      [&] { first = quarn::test::RunProcess(Options(loopback_program_, Switches(user_dir_))); });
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
  const std::string ended = temp_.Append("installer_ended");
  const struct {
    const char* what;
    const char* variable;
    std::string package;
    std::chrono::milliseconds write_delay;
    std::vector<std::string> lines;
    // What the run leaves for the next one: the partial package to resume from, or the
    // installer it left running, which writes `ended` when it is done.
    bool partial_package_kept;
    bool installer_goes_on;
  } cases[] = {
      // A package server that sends 2 bytes a second.
      {"download",
       "QUARN_TEST_DOWNLOAD_TIME_LIMIT_MS",
       Installer(0) + std::string(100, '#'),
       std::chrono::milliseconds(1000),
       {"The download did not end within 1 second, it was stopped.",
        "Download application failed: 7", "Unknown error code:202"},
       true,
       false},
      // An installer that outlives the limit: the run stops waiting and leaves it running.
      // Its output goes elsewhere, or the test's read of the updater's output would wait.
      {"installer",
       "QUARN_TEST_INSTALLER_TIME_LIMIT_MS",
       "#!/bin/sh\nexec >/dev/null 2>&1\nsleep 2\ntouch '" + ended + "'\n",
       std::chrono::milliseconds(0),
       {"The installer did not end within 1 second; it goes on, and this run ends without "
        "waiting for it."},
       false,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RemoveFile(log_path_);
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
    EXPECT_EQ(Exists(package_path_), c.partial_package_kept);
    if (c.installer_goes_on) {
      EXPECT_FALSE(Exists(ended));
      for (int i = 0; i < 200 && !Exists(ended); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      EXPECT_TRUE(Exists(ended)) << "the installer was cut off";
    }

    // The lock went with the run: the next one goes ahead at once.
    environment_.clear();
    service_.SetAnswer(200, R"({"hasUpdate":false})");
    EXPECT_EQ(Run(), 102) << Log();
    RemoveFile(package_path_);
    RemoveFile(package_path_ + ".udinfo");
  }
}

// A build without keys trusts its service, which must be able to take a bad release back: an
// older version is installed when the answer says it is meant (with a WARNING line), and
// refused before any download when it does not.
TEST_F(UpdaterEndToEndTest, UnsignedBuildGoesBackOnlyWhenTheAnswerSaysSo) {
  const std::string package = Installer(0);
  SetPackageReply([&](ScriptedReply& reply) { reply.body = package; });
  const auto offer = [&](const std::string& extra) {
    return R"({"hasUpdate":true,"targetVersionCode":"50",)" + extra + R"("downloadUrl":")" +
           packages_.Url(kPackagePath) + R"(","fileMd5":")" + Md5Hex(package) + "\"}";
  };
  service_.SetAnswer(200, offer(""));
  EXPECT_EQ(Run(), 102) << Log();
  EXPECT_TRUE(Logged("The offered version 50 is not newer than the current version 100; refused."))
      << Log();
  EXPECT_EQ(packages_.request_count(), 0u);
  EXPECT_FALSE(Exists(args_path_));

  RemoveFile(log_path_);
  service_.SetAnswer(200, offer(R"("intendedRollback":true,)"));
  EXPECT_EQ(Run(), 101) << Log();
  EXPECT_TRUE(Logged("The unsigned update answer rolls back from 100 to 50 on purpose.")) << Log();
  EXPECT_EQ(packages_.request_count(), 1u);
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
    RemoveFile(log_path_);
    RemoveFile(args_path_);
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

// A build with a release key installs only packages whose release statement that key signed,
// even from an unsigned answer: the service alone cannot ship a file of its own.
TEST_F(UpdaterEndToEndTest, ReleaseKeyBuildInstallsOnlySignedReleases) {
  environment_["QUARN_TEST_RELEASE_KEYS"] =
      std::string("rel-1=") + quarn::test::kOtherTestSigningKey.public_key_hex;
  const std::string package = Installer(0);
  SetPackageReply([&](ScriptedReply& reply) { reply.body = package; });
  const std::string sha256 = quarn::test::Sha256Hex(package);
  const auto offer = [&](const std::string& signed_app_key) {
    const ReleaseFacts facts{signed_app_key, "100.1", sha256, package.size(), false};
    const std::string signature =
        quarn::test::SignP256Sha256Hex(quarn::test::kOtherTestSigningKey, ReleaseStatement(facts));
    return R"({"hasUpdate":true,"targetVersionCode":"100.1","downloadUrl":")" +
           packages_.Url(kPackagePath) + R"(","fileSha256":")" + sha256 + R"(","fileSize":)" +
           std::to_string(package.size()) + R"(,"releaseSignature":"rel-1:)" + signature + "\"}";
  };

  service_.SetAnswer(200, offer("another_app"));
  EXPECT_EQ(Run(), 102) << Log();
  EXPECT_TRUE(
      Logged("The releaseSignature does not verify with the release key rel-1 for this "
             "appKey, targetVersionCode, fileSha256 and fileSize; ignored."))
      << Log();
  EXPECT_EQ(packages_.request_count(), 0u);

  RemoveFile(log_path_);
  service_.SetAnswer(200, offer(kAppKey));
  EXPECT_EQ(Run(), 101) << Log();
  EXPECT_TRUE(Logged("This build has no update service keys: it takes unsigned update answers."))
      << Log();
  EXPECT_TRUE(Logged("The release is signed with the release key rel-1.")) << Log();
  EXPECT_EQ(ReadFileToString(args_path_), "--do-not-launch-chrome\n--install-quiet\n");
}

// The package never grows past its announced size, nor, without one, past the build's
// maximum; what was written is removed, and a disk without room for it is not written to.
TEST_F(UpdaterEndToEndTest, PackageSizeIsABound) {
  environment_["QUARN_TEST_PACKAGE_MAX_BYTES"] = "65536";
  const std::string package = Installer(0);
  const auto offer = [&](const std::string& size_member) {
    return R"({"hasUpdate":true,"targetVersionCode":"100.1","downloadUrl":")" +
           packages_.Url(kPackagePath) + R"(","fileMd5":")" + Md5Hex(package) + "\"" + size_member +
           "}";
  };
  const std::string size_member = ",\"fileSize\":" + std::to_string(package.size());
  const struct {
    const char* what;
    std::string answer;
    std::function<void(ScriptedReply&)> reply;
    std::string error;
  } cases[] = {
      {"longer than its fileSize", offer(size_member),
       [&](ScriptedReply& reply) {
         reply.body = package + std::string(1000, '#');
         reply.close_delimited = true;
       },
       "The package is larger than its fileSize of " + std::to_string(package.size()) +
           " bytes, it was removed."},
      {"announced longer than its fileSize", offer(size_member),
       [&](ScriptedReply& reply) { reply.body = package + "#"; },
       "The package is larger than its fileSize of " + std::to_string(package.size()) +
           " bytes, it was removed."},
      // Endless, as far as the updater can tell.
      {"past the maximum without fileSize", offer(""),
       [&](ScriptedReply& reply) {
         reply.body = package + std::string(4 * 1024 * 1024, '#');
         reply.chunked = true;
       },
       "The package is larger than 65536 bytes, the most an update without fileSize may "
       "have; it was removed."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RemoveFile(log_path_);
    SetPackageReply(c.reply);
    service_.SetAnswer(200, c.answer);
    EXPECT_EQ(Run(), 103) << Log();
    EXPECT_TRUE(Logged(c.error)) << Log();
    EXPECT_FALSE(Exists(package_path_));
    EXPECT_FALSE(Exists(package_path_ + ".udinfo"));
    EXPECT_FALSE(Exists(args_path_));
  }

  // A petabyte does not fit: nothing is fetched.
  RemoveFile(log_path_);
  const size_t requests = packages_.request_count();
  service_.SetAnswer(200, offer(",\"fileSize\":1125899906842624"));
  EXPECT_EQ(Run(), 103) << Log();
  EXPECT_NE(Log().find("There is no room for the package: "), std::string::npos) << Log();
  EXPECT_EQ(packages_.request_count(), requests);
}

// An answer that names a reportUrl hears what became of its offer, once, whatever the outcome;
// a report that finds nobody changes nothing but one WARNING line.
TEST_F(UpdaterEndToEndTest, InstallReportTellsTheServiceTheOutcome) {
  quarn::test::RecordingHttpServer reports;
  ASSERT_TRUE(reports.ok());
  const std::string package = Installer(0);
  // `digests`: the members that name the package's digests.
  const auto offer = [&](const std::string& digests, const std::string& report_url) {
    return R"({"hasUpdate":true,"targetVersionCode":"100.1","downloadUrl":")" +
           packages_.Url(kPackagePath) + R"(",)" + digests + R"(,"reportUrl":")" + report_url +
           "\"}";
  };
  const auto md5 = [](const std::string& bytes) { return R"("fileMd5":")" + Md5Hex(bytes) + "\""; };
  const struct {
    const char* outcome;
    std::string package;
    std::string digests;
    int package_status;
    int exit_code;
    int install_result;
  } cases[] = {
      {"installed", package, md5(package), 200, 101, 0},
      {"installerFailed", Installer(3), md5(Installer(3)), 200, 103, 3},
      // Downloaded whole, then found to be another file than the one offered.
      {"packageRefused", package,
       md5(package) + R"(,"fileSha256":")" + quarn::test::Sha256Hex("another package") + "\"", 200,
       103, 203},
      {"downloadFailed", package, md5(package), 404, 103, 202},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.outcome);
    RemoveFile(log_path_);
    SetPackageReply([&](ScriptedReply& reply) {
      reply = ScriptedReply();
      reply.status = c.package_status;
      reply.body = c.package;
    });
    service_.SetAnswer(200, offer(c.digests, reports.Url("/report")));
    const size_t before = reports.request_count();
    EXPECT_EQ(Run(), c.exit_code) << Log();
    ASSERT_EQ(reports.request_count(), before + 1);
    const quarn::test::RecordedRequest report = reports.requests().back();
    EXPECT_EQ(report.method, "POST");
    EXPECT_EQ(report.Header("Content-Type"), "application/json");
    EXPECT_EQ(report.body, std::string(R"({"appKey":"quarn_app","installResult":)") +
                               std::to_string(c.install_result) + R"(,"outcome":")" + c.outcome +
                               R"(","targetVersionCode":"100.1","versionCode":"100"})");
    EXPECT_TRUE(Logged(std::string("The install report (") + c.outcome + ") was sent to " +
                       reports.Url("/report")))
        << Log();
  }

  quarn::test::ClosedLoopbackPort closed;
  const std::string nowhere = "http://127.0.0.1:" + std::to_string(closed.port()) + "/report";
  RemoveFile(log_path_);
  SetPackageReply([&](ScriptedReply& reply) {
    reply = ScriptedReply();
    reply.body = package;
  });
  service_.SetAnswer(200, offer(md5(package), nowhere));
  EXPECT_EQ(Run(), 101) << Log();
  EXPECT_TRUE(Logged("The install report (installed) could not be sent to " + nowhere +
                     ", response code:0"))
      << Log();
}

}  // namespace
