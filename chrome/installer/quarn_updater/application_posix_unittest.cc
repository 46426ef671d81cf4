#include "chrome/installer/quarn_updater/application.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "HttpClient/HttpInit.h"
#include "common/Base64.h"
#include "common/Md5.h"
#include "gtest/gtest.h"
#include "testing/md5_hex.h"
#include "testing/planted_file_posix.h"
#include "testing/recording_http_server.h"
#include "testing/scoped_log_capture.h"
#include "testing/scoped_temp_dir.h"
#include "testing/test_signing.h"

namespace {

using quarn::test::Md5Hex;
using quarn::test::Planted;
using quarn::test::ReadFileToString;
using quarn::test::Sha256Hex;
using quarn::test::WriteStringToFile;

constexpr char kPackageName[] = "quarn_app.exe";

std::string ToUpper(std::string text) {
  for (char& ch : text) {
    // std::toupper is defined only for unsigned char values and EOF, so a char that may be
    // negative goes through unsigned char first.
    ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  }
  return text;
}

using Clock = std::chrono::steady_clock;

// Every test runs in a user-data directory of its own and logs into a file of its own.
class ApplicationTest : public testing::Test {
 protected:
  // The directory must exist before a test writes a package into it. The argument file lies next
  // to the user directory and not in it, so deleting the package never touches the evidence that
  // it ran.
  void SetUp() override {
    ASSERT_FALSE(temp_dir_.path().empty());
    user_dir_ = temp_dir_.path() + "/user data";  // a blank makes the command line quote
    ASSERT_EQ(mkdir(user_dir_.c_str(), 0700), 0);
    package_path_ = user_dir_ + "/" + kPackageName;
    args_path_ = temp_dir_.Append("installer_args.txt");
  }

  // An installer package: a script that records its arguments, one per line, then ends
  // with `ending` ("exit 3", "kill -KILL $$", ...). Written without any execute bit: the
  // updater gives the owner's.
  std::string PackageScript(const std::string& ending) const {
    return "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" + args_path_ + "'\n" + ending +
           "\n";
  }
  void WritePackage(const std::string& content) {
    ASSERT_TRUE(WriteStringToFile(package_path_, content));
    ASSERT_EQ(chmod(package_path_.c_str(), 0600), 0);
  }
  // Installs what is at package_path_ as a downloaded package whose announced SHA-256 is
  // that of `content`.
  int InstallAnnounced(const std::string& content,
                       std::chrono::milliseconds limit = BuiltInPackageLimits().installer) {
    return InstallPackage(TaskSucceeded, PackageLocationIn(user_dir_, kPackageName),
                          {"", Sha256Hex(content)}, limit);
  }
  bool PackageExists() const {
    struct stat info;
    return stat(package_path_.c_str(), &info) == 0;
  }
  bool InstallerRan() const {
    struct stat info;
    return stat(args_path_.c_str(), &info) == 0;
  }
  std::string Log() const { return log_.Text(); }
  // True when the log holds a line of `severity` from application.cc with message `text`.
  bool Logged(const std::string& severity, const std::string& text) const {
    return log_.Contains({severity, "application.cc", text});
  }

  // Declared first and so destroyed last: the directory outlives the log capture and, in the
  // derived fixture, the server.
  quarn::test::ScopedTempDir temp_dir_;
  std::string user_dir_;
  std::string package_path_;
  std::string args_path_;
  quarn::test::ScopedLogCapture log_;
};

TEST_F(ApplicationTest, InstallerExitCodeIsTheResultAndThePackageIsDeleted) {
  struct Case {
    const char* ending;
    int result;
    const char* severity;
    const char* line;
  } cases[] = {
      {"exit 0", 0, "INFO", "Install the application succeed."},
      {"exit 50", kDiffPatchSourceMissing, "WARNING",
       "Install the application failed, exit code:50"},
      {"exit 3", 3, "WARNING", "Install the application failed, exit code:3"},
      {"exit 255", 255, "WARNING", "Install the application failed, exit code:255"},
      // Ended by a signal: no exit code, a failure that is neither 0 nor 50.
      {"kill -KILL $$", kInstallerNotRun, "WARNING",
       "Install the application failed, exit code:-1"},
  };
  for (const Case& c : cases) {
    WritePackage(PackageScript(c.ending));
    EXPECT_EQ(InstallAnnounced(PackageScript(c.ending)), c.result) << c.ending;
    EXPECT_TRUE(Logged(c.severity, c.line)) << c.ending << "\n" << Log();
    EXPECT_FALSE(PackageExists()) << c.ending;
    // Exactly the two switches, each as an argument of its own.
    EXPECT_EQ(ReadFileToString(args_path_), "--do-not-launch-chrome\n--install-quiet\n");
  }
  EXPECT_TRUE(Logged("ERROR", "The installer did not end by itself:Killed")) << Log();
  // The command line is logged as it is rendered for the platform's process start.
  EXPECT_TRUE(Logged("INFO", "Start to install the application with command line:\"" +
                                 package_path_ + "\" --do-not-launch-chrome --install-quiet"))
      << Log();
}

TEST_F(ApplicationTest, PackageThatCannotStartFailsAndIsDeleted) {
  WritePackage("neither a script nor a program");
  EXPECT_EQ(InstallAnnounced("neither a script nor a program"), kInstallerNotRun);
  EXPECT_TRUE(Logged("ERROR", "Start the installer failed:Exec format error")) << Log();
  EXPECT_TRUE(Logged("WARNING", "Install the application failed, exit code:-1")) << Log();
  EXPECT_FALSE(PackageExists());
}

TEST_F(ApplicationTest, MissingPackageIsReportedAndNothingRuns) {
  EXPECT_EQ(InstallAnnounced("a package"), kPackageFileMissing);
  EXPECT_TRUE(Logged("ERROR", "The file: " + package_path_ + " is not exist.")) << Log();
  EXPECT_EQ(Log().find("Start to install"), std::string::npos);
}

TEST_F(ApplicationTest, InstallRunsOnlyAPackageThatMatchesTheAnnouncedDigests) {
  const std::string script = PackageScript("exit 0");
  const std::string md5 = Md5Hex(script);
  const std::string sha256 = Sha256Hex(script);
  Md5 digest_md5;
  digest_md5.Update(script.data(), script.size());
  const std::array<uint8_t, 16> digest = digest_md5.Digest();
  const std::string digest_b64 =
      Base64Encode(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
  const std::string other_md5 = Md5Hex("another package");
  const std::string other_sha256 = Sha256Hex("another package");
  struct Case {
    HttpTaskCode code;
    PackageDigests expected;
    int result;
  } cases[] = {
      {TaskSucceeded, {md5, ""}, 0},
      {TaskFileExists, {md5, ""}, 0},  // a file that was already there, checked before it runs
      {TaskSucceeded, {ToUpper(md5), ""}, 0},
      {TaskSucceeded, {digest_b64, ""}, 0},
      {TaskSucceeded, {Base64Encode(md5), ""}, 0},
      {TaskSucceeded, {"", sha256}, 0},  // SHA-256 alone suffices
      {TaskSucceeded, {"", ToUpper(sha256)}, 0},
      {TaskFileExists, {md5, sha256}, 0},
      {TaskFileExists, {other_md5, ""}, kPackageNotVerified},
      {TaskSucceeded, {other_md5, ""}, kPackageNotVerified},      // Content-MD5 let it by
      {TaskSucceeded, {md5, other_sha256}, kPackageNotVerified},  // both must match
      {TaskSucceeded, {other_md5, sha256}, kPackageNotVerified},
      {TaskSucceeded, {"", sha256.substr(1)}, kPackageNotVerified},
      {TaskSucceeded, {"", ""}, kPackageNotVerified},
      // Digests from the answer reach the log escaped: they cannot start a line of their own.
      {TaskSucceeded, {"m\nforged", ""}, kPackageNotVerified},
      {TaskSucceeded, {"", "s\r\nforged"}, kPackageNotVerified},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.code << " md5 " << c.expected.md5 << " sha256 " << c.expected.sha256);
    std::remove(args_path_.c_str());
    WritePackage(script);
    EXPECT_EQ(InstallPackage(c.code, PackageLocationIn(user_dir_, kPackageName), c.expected),
              c.result);
    EXPECT_EQ(InstallerRan(), c.result == 0);
    EXPECT_FALSE(PackageExists());
  }
  EXPECT_TRUE(Logged(
      "ERROR", "The package does not match the fileMd5, it is not installed:" + package_path_ +
                   " | fileMd5:" + other_md5 + " | package MD5:" + md5))
      << Log();
  EXPECT_TRUE(Logged(
      "ERROR", "The package does not match the fileSha256, it is not installed:" + package_path_ +
                   " | fileSha256:" + other_sha256 + " | package SHA-256:" + sha256))
      << Log();
  EXPECT_TRUE(Logged(
      "ERROR", "There is no fileMd5 to verify the package, it is not installed:" + package_path_))
      << Log();
  EXPECT_TRUE(Logged("ERROR", "The package does not match the fileMd5, it is not installed:" +
                                  package_path_ + " | fileMd5:m\\nforged | package MD5:" + md5))
      << Log();
  EXPECT_TRUE(Logged(
      "ERROR", "The package does not match the fileSha256, it is not installed:" + package_path_ +
                   " | fileSha256:s\\r\\nforged" + " | package SHA-256:" + sha256))
      << Log();
  EXPECT_EQ(Log().find("\nforged"), std::string::npos) << Log();
}

TEST_F(ApplicationTest, WhatWasCheckedRunsWhateverHappensAtThePathMeanwhile) {
  const std::string checked = PackageScript("exit 0");
  const std::string other = "#!/bin/sh\necho swapped > '" + args_path_ + "'\nexit 3\n";
  const std::string elsewhere = temp_dir_.Append("other.exe");
  const struct {
    const char* what;
    std::function<void()> change;  // runs between the check and the start
  } cases[] = {
      {"replaced",
       [&] {
         ASSERT_TRUE(WriteStringToFile(elsewhere, other));
         ASSERT_EQ(chmod(elsewhere.c_str(), 0700), 0);
         ASSERT_EQ(rename(elsewhere.c_str(), package_path_.c_str()), 0);
       }},
      {"deleted", [&] { ASSERT_EQ(unlink(package_path_.c_str()), 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove(args_path_.c_str());
    WritePackage(checked);
    SetInstallerStartHookForTesting(c.change);
    const int result = InstallPackage(TaskSucceeded, PackageLocationIn(user_dir_, kPackageName),
                                      {Md5Hex(checked), Sha256Hex(checked)});
    SetInstallerStartHookForTesting(nullptr);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ReadFileToString(args_path_), "--do-not-launch-chrome\n--install-quiet\n");
    EXPECT_FALSE(PackageExists());
  }
}

TEST_F(ApplicationTest, PackageThatIsNotThisUsersOwnFileNeverRuns) {
  // A program elsewhere that matches the announced digests.
  const std::string script = PackageScript("exit 0");
  const std::string target = temp_dir_.Append("target.exe");
  ASSERT_TRUE(WriteStringToFile(target, script));
  ASSERT_EQ(chmod(target.c_str(), 0700), 0);
  const struct {
    Planted kind;
    std::string reason;
  } cases[] = {
      {Planted::kSymbolicLink, "it is a symbolic link"},
      {Planted::kFifo, "it is not a regular file"},
      {Planted::kFileOfAnotherUser, "it is owned by another user"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Describe(c.kind));
    if (!CanPlant(c.kind))
      continue;
    ASSERT_TRUE(Plant(c.kind, package_path_, target));
    EXPECT_EQ(InstallPackage(TaskFileExists, PackageLocationIn(user_dir_, kPackageName),
                             {Md5Hex(script), Sha256Hex(script)}),
              kPackageNotVerified);
    EXPECT_TRUE(Logged("ERROR", "The package can not be opened to run it, it is not installed:" +
                                    package_path_ + " | " + c.reason))
        << Log();
    EXPECT_FALSE(InstallerRan());
    EXPECT_FALSE(PackageExists()) << "removed, so that the next run downloads afresh";
  }
  EXPECT_EQ(ReadFileToString(target), script);
  EXPECT_EQ(Log().find("Start to install"), std::string::npos);
}

TEST_F(ApplicationTest, InstallerThatOutlivesItsTimeLimitIsLeftRunning) {
  // The installer starts a child of its own, waits for it, and then leaves a marker.
  const std::string marker = temp_dir_.Append("installer_done");
  const std::string script = PackageScript("sleep 1 & wait; echo done > '" + marker + "'");
  WritePackage(script);
  const Clock::time_point started = Clock::now();
  EXPECT_EQ(InstallAnnounced(script, std::chrono::milliseconds(300)), kInstallerStillRuns);
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(1));
  EXPECT_TRUE(Logged("ERROR",
                     "The installer did not end within 0.3 seconds; it goes on, and this run "
                     "ends without waiting for it."))
      << Log();
  EXPECT_FALSE(PackageExists());
  EXPECT_EQ(ReadFileToString(marker), "");

  // Recorded beside the package; a child of this process, which reaps it here.
  const std::string record = ReadFileToString(user_dir_ + "/quarn_installer.pid");
  ASSERT_FALSE(record.empty());
  const pid_t pid = static_cast<pid_t>(std::stol(record));
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(ReadFileToString(marker), "done\n");
}

TEST_F(ApplicationTest, NoPackageWithoutASuccessfulDownload) {
  WritePackage(PackageScript("exit 0"));
  for (HttpTaskCode code : {TaskWaiting, TaskMd5Failed, TaskFailed, TaskStopped, TaskRunning}) {
    EXPECT_EQ(InstallPackage(code, PackageLocationIn(user_dir_, kPackageName),
                             {Md5Hex(PackageScript("exit 0")), ""}),
              kNoPackageToInstall)
        << code;
  }
  EXPECT_TRUE(Logged("WARNING", "There is no application package to install.")) << Log();
  EXPECT_FALSE(InstallerRan());
  EXPECT_TRUE(PackageExists());  // left as the download left it
}

TEST_F(ApplicationTest, PresentFileButNoPackageAfterAFileExistsOutcome) {
  // A download that found a file and kept it, while that file went away meanwhile.
  EXPECT_EQ(InstallPackage(TaskFileExists, PackageLocationIn(user_dir_, kPackageName),
                           {Md5Hex("x"), Sha256Hex("x")}),
            kPackageFileMissing);
  EXPECT_TRUE(Logged("ERROR", "The file: " + package_path_ + " is not exist.")) << Log();
}

TEST_F(ApplicationTest, UserDirEndingInASeparatorKeepsItsSeparator) {
  const std::string script = PackageScript("exit 0");
  WritePackage(script);
  EXPECT_EQ(InstallPackage(TaskSucceeded, PackageLocationIn(user_dir_ + "/", kPackageName),
                           {Md5Hex(script), ""}),
            0);
  EXPECT_TRUE(Logged("INFO", "Start to install the application with command line:\"" + user_dir_ +
                                 "//" + kPackageName + "\" --do-not-launch-chrome --install-quiet"))
      << Log();
  EXPECT_FALSE(PackageExists());
}

// The download half, against a package server on 127.0.0.1.
class DownloadPackageTest : public ApplicationTest {
 protected:
  void SetUp() override {
    // The base set-up makes the user directory that the downloads write into. The library is
    // started last, once the server is known to listen.
    ApplicationTest::SetUp();
    ASSERT_TRUE(server_.ok());
    HttpInit::InitHttp(HttpCallback(), static_cast<HttpLogFunc>(nullptr), InitAll);
  }
  // Runs before the fixture's members are destroyed, so the library is shut down while the server
  // still exists.
  void TearDown() override { HttpInit::UnInit(); }

  quarn::test::RecordingHttpServer server_;
};

TEST_F(DownloadPackageTest, DownloadsTheAnnouncedPackage) {
  const std::string package = PackageScript("exit 0");
  server_.SetHandler([&](const quarn::test::RecordedRequest&) {
    quarn::test::ScriptedReply reply;
    reply.body = package;
    return reply;
  });
  const std::string url = server_.Url("/pkg/quarn_app.exe");
  for (const UpdateInfo& details :
       {UpdateInfo{.offered = true, .download_url = url, .file_md5 = Md5Hex(package)},
        // With a SHA-256 the MD5 is not needed.
        UpdateInfo{.offered = true, .download_url = url, .file_sha256 = "x"}}) {
    SCOPED_TRACE(details.file_sha256.empty() ? "fileMd5" : "fileSha256");
    EXPECT_EQ(DownloadPackage(details, PackageLocationIn(user_dir_, kPackageName)), TaskSucceeded);
    EXPECT_EQ(ReadFileToString(package_path_), package);
    ASSERT_EQ(std::remove(package_path_.c_str()), 0);
  }
  EXPECT_TRUE(Logged("INFO", "Start to download the application.")) << Log();
  EXPECT_TRUE(Logged("INFO", "Download the application end.")) << Log();
  EXPECT_TRUE(Logged("INFO", "Download the application succeed.")) << Log();
  ASSERT_EQ(server_.request_count(), 2u);
  EXPECT_EQ(server_.requests()[0].target, "/pkg/quarn_app.exe");
}

TEST_F(DownloadPackageTest, DownloadThatOutlivesItsTimeLimitIsStopped) {
  // 2 bytes a second: never stalled, never done.
  server_.SetHandler([&](const quarn::test::RecordedRequest&) {
    quarn::test::ScriptedReply reply;
    reply.body = std::string(1000, 'p');
    reply.write_size = 2;
    reply.write_delay = std::chrono::milliseconds(1000);
    return reply;
  });
  const UpdateInfo details = {
      .offered = true, .download_url = server_.Url("/pkg"), .file_md5 = Md5Hex("x")};
  const Clock::time_point started = Clock::now();
  EXPECT_EQ(DownloadPackage(details, PackageLocationIn(user_dir_, kPackageName),
                            std::chrono::milliseconds(500)),
            TaskStopped);
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(10));
  EXPECT_TRUE(Logged("ERROR", "The download did not end within 0.5 seconds, it was stopped."))
      << Log();
  EXPECT_TRUE(Logged("WARNING", "Download application failed: 7")) << Log();
  // What came is kept for the next run to go on from.
  EXPECT_TRUE(PackageExists());
  EXPECT_NE(Log().find("bytes downloaded so far are kept; the next run goes on from there."),
            std::string::npos)
      << Log();
}

TEST_F(DownloadPackageTest, FailedDownloadsGiveTheirTaskCode) {
  server_.SetHandler([&](const quarn::test::RecordedRequest& request) {
    quarn::test::ScriptedReply reply;
    if (request.target == "/missing") {
      reply.status = 404;
    }
    reply.body = "not the package";
    return reply;
  });
  struct Case {
    std::string path;
    HttpTaskCode code;
  } cases[] = {
      {"/missing", TaskFailed}, {"/wrong", TaskMd5Failed},  // the body does not match fileMd5
  };
  for (const Case& c : cases) {
    UpdateInfo details = {
        .offered = true, .download_url = server_.Url(c.path), .file_md5 = Md5Hex("package")};
    EXPECT_EQ(DownloadPackage(details, PackageLocationIn(user_dir_, kPackageName)), c.code)
        << c.path;
    EXPECT_TRUE(Logged("WARNING",
                       "Download application failed: " + std::to_string(static_cast<int>(c.code))))
        << Log();
    EXPECT_FALSE(PackageExists()) << c.path;
  }
}

TEST_F(DownloadPackageTest, NoExpectedDigestMeansNoDownload) {
  for (const UpdateInfo& details :
       {UpdateInfo{.offered = true, .download_url = server_.Url("/pkg")},
        UpdateInfo{.offered = true,
        .download_url = server_.Url("/pkg"),
        .file_md5 = "",
        .file_sha256 = ""}}) {
    EXPECT_EQ(DownloadPackage(details, PackageLocationIn(user_dir_, kPackageName)), TaskWaiting);
  }
  EXPECT_EQ(server_.request_count(), 0u);
  EXPECT_TRUE(Logged("WARNING",
                     "The update gives no fileMd5, the package can not be verified and is not "
                     "downloaded."))
      << Log();
  EXPECT_EQ(Log().find("Start to download"), std::string::npos);
}

}  // namespace
