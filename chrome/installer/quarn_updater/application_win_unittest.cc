// The install step on Windows: the package is a small Windows program that records its
// command line and exits with the code the test chose (environment, inherited through the
// updater's process start).

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "chrome/installer/quarn_updater/application.h"
#include "common/scoped_handle_win.h"
#include "gtest/gtest.h"
#include "testing/build_path.h"
#include "testing/command_line_recorder.h"
#include "testing/logged_text.h"
#include "testing/md5_hex.h"
#include "testing/scoped_environment_variable.h"
#include "testing/scoped_log_capture.h"
#include "testing/scoped_temp_dir.h"
#include "testing/test_signing.h"
#include "testing/utf8_to_wide_win.h"

namespace {

using quarn::test::Md5Hex;
using quarn::test::ReadFileToString;
using quarn::test::ScopedEnvironmentVariable;
using quarn::test::Sha256Hex;
using quarn::test::Utf8Path;
using quarn::test::Utf8ToWide;
using quarn::test::WriteStringToFile;

// Runs InstallPackage against a real child process and judges each install by the returned code,
// the captured log and the record file the child writes. The fixture loads the recorder program's
// bytes into memory, and a test writes those or other bytes to the package path before installing.
// The child's settings travel in environment variables, so they have to be in place before
// InstallPackage is called. An install is expected to delete its package, so a test that installs
// twice writes it again and first removes the old record.
constexpr char kPackageName[] = "quarn_app.exe";

class ApplicationWinTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(temp_dir_.path().empty());
    installer_ = ReadFileToString(quarn::test::NativeBuildPath(QUARN_COMMAND_LINE_RECORDER_EXE));
    // A fatal failure in SetUp keeps the test body from running, so no test goes on to install an
    // empty file.
    ASSERT_FALSE(installer_.empty()) << QUARN_COMMAND_LINE_RECORDER_EXE;
    // A blank in the directory: the path is quoted either way.
    user_dir_ = temp_dir_.path() + "\\user data";
    ASSERT_TRUE(std::filesystem::create_directory(Utf8Path(user_dir_)));
    package_path_ = user_dir_ + "\\" + kPackageName;
    record_path_ = temp_dir_.path() + "\\command_line.txt";
    record_file_.Set(record_path_);
  }

  // Installs what is at package_path_ as a downloaded package whose announced SHA-256 is
  // that of `content`.
  int InstallAnnounced(const std::string& content,
                       std::chrono::milliseconds limit = BuiltInPackageLimits().installer) {
    // The digest comes from `content`, not from the file on disk, so a test can announce a package
    // that was never written.
    return InstallPackage(TaskSucceeded, PackageLocationIn(user_dir_, kPackageName),
                          {"", Sha256Hex(content)}, limit);
  }
  bool PackageExists() const { return std::filesystem::exists(Utf8Path(package_path_)); }
  std::string Log() const { return log_.Text(); }
  // True when the log holds a line of `severity` from application.cc with message `text`.
  bool Logged(const std::string& severity, const std::string& text) const {
    return log_.Contains({severity, "application.cc", text});
  }

  // Declared first and so destroyed last: the directory outlives the other members.
  quarn::test::ScopedTempDir temp_dir_;
  ScopedEnvironmentVariable record_file_{quarn::test::kRecordFileVariable, ""};
  ScopedEnvironmentVariable exit_code_{quarn::test::kExitCodeVariable, "0"};
  ScopedEnvironmentVariable sleep_{quarn::test::kSleepVariable, "0"};
  std::string installer_;
  std::string user_dir_;
  std::string package_path_;
  std::string record_path_;
  quarn::test::ScopedLogCapture log_;
};

TEST_F(ApplicationWinTest, InstallerExitCodeIsTheResultAndThePackageIsDeleted) {
  // The raw command line keeps the quotes around the path, while the parsed arguments checked
  // below hold the bare path.
  const std::string command_line =
      "\"" + package_path_ + "\" --do-not-launch-chrome --install-quiet";
  // Zero logs at INFO and other codes at WARNING; 50 and 3 together show that the child's own code
  // is passed through, not mapped to one fixed failure value.
  struct Case {
    int exit_code;
    const char* severity;
    std::string line;
  } cases[] = {
      {0, "INFO", "Install the application succeed."},
      {50, "WARNING", "Install the application failed, exit code:50"},
      {3, "WARNING", "Install the application failed, exit code:3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exit_code);
    // Without this, a record from the previous case could pass for this one's. On the first pass
    // there is no file, and remove just returns false.
    std::filesystem::remove(Utf8Path(record_path_));
    ASSERT_TRUE(WriteStringToFile(package_path_, installer_));
    exit_code_.Set(std::to_string(c.exit_code));
    EXPECT_EQ(InstallPackage(TaskSucceeded, PackageLocationIn(user_dir_, kPackageName),
                             {"", Sha256Hex(installer_)}),
              c.exit_code);
    // Each case expects a different text, so a line logged by an earlier case cannot satisfy it.
    EXPECT_TRUE(Logged(c.severity, c.line)) << Log();
    EXPECT_FALSE(PackageExists());
    const std::optional<quarn::test::CommandLineRecord> record =
        quarn::test::ReadCommandLineRecord(record_path_);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->command_line, command_line);
    EXPECT_EQ(record->args, (std::vector<std::string>{package_path_, "--do-not-launch-chrome",
                                                      "--install-quiet"}));
  }
  EXPECT_TRUE(Logged("INFO", "Start to install the application with command line:" +
                                 quarn::test::LoggedText(command_line)))
      << Log();
}

TEST_F(ApplicationWinTest, PackageThatIsNoProgramFailsAndIsDeleted) {
  ASSERT_TRUE(WriteStringToFile(package_path_, "neither a script nor a program"));
  // The announced digest matches these bytes, so the failure comes from starting the file, not
  // from the hash check. The exact code is left open, but the log must carry the same number.
  const int result = InstallAnnounced("neither a script nor a program");
  EXPECT_NE(result, 0);
  EXPECT_NE(result, kDiffPatchSourceMissing);
  EXPECT_TRUE(
      Logged("WARNING", "Install the application failed, exit code:" + std::to_string(result)))
      << Log();
  EXPECT_FALSE(PackageExists());
}

TEST_F(ApplicationWinTest, MissingPackageIsReportedAndNothingRuns) {
  // Nothing was written to package_path_; installer_ only supplies a digest here.
  EXPECT_EQ(InstallAnnounced(installer_), kPackageFileMissing);
  EXPECT_TRUE(
      Logged("ERROR", "The file: " + quarn::test::LoggedText(package_path_) + " is not exist."))
      << Log();
  EXPECT_EQ(Log().find("Start to install"), std::string::npos);
}

TEST_F(ApplicationWinTest, OnlyTheCheckedPackageRunsAndNothingReplacesItMeanwhile) {
  // Between the check and the start the package is held: it can be neither replaced, nor
  // deleted, nor written.
  const std::string other = temp_dir_.path() + "\\other.exe";
  ASSERT_TRUE(WriteStringToFile(other, "not the package"));
  // Starts as true so that the test also fails if the hook is never called.
  bool replaced = true;
  SetInstallerStartHookForTesting([&] {
    // The attempts are chained with ||, so each one is made only if those before it failed; false
    // means that all three were refused.
    replaced = MoveFileExW(Utf8ToWide(other).c_str(), Utf8ToWide(package_path_).c_str(),
                           MOVEFILE_REPLACE_EXISTING) ||
               DeleteFileW(Utf8ToWide(package_path_).c_str()) ||
               WriteStringToFile(package_path_, "not the package");
  });
  ASSERT_TRUE(WriteStringToFile(package_path_, installer_));
  const int result = InstallPackage(TaskSucceeded, PackageLocationIn(user_dir_, kPackageName),
                                    {Md5Hex(installer_), Sha256Hex(installer_)});
  // The hook captures locals by reference, so it must be cleared before they go out of scope.
  SetInstallerStartHookForTesting(nullptr);
  EXPECT_EQ(result, 0) << Log();
  EXPECT_FALSE(replaced);
  EXPECT_TRUE(quarn::test::ReadCommandLineRecord(record_path_).has_value());
  EXPECT_FALSE(PackageExists());

  // A package that matches the MD5 but not the SHA-256 does not run.
  std::filesystem::remove(Utf8Path(record_path_));
  // The first install deleted the package, so the second needs a fresh copy with the same bytes;
  // only the announced SHA-256 differs.
  ASSERT_TRUE(WriteStringToFile(package_path_, installer_));
  EXPECT_EQ(InstallPackage(TaskSucceeded, PackageLocationIn(user_dir_, kPackageName),
                           {Md5Hex(installer_), Sha256Hex("another package")}),
            kPackageNotVerified);
  EXPECT_TRUE(Logged("ERROR", "The package does not match the fileSha256, it is not installed:" +
                                  quarn::test::LoggedText(package_path_) +
                                  " | fileSha256:" + Sha256Hex("another package") +
                                  " | package SHA-256:" + Sha256Hex(installer_)))
      << Log();
  EXPECT_FALSE(std::filesystem::exists(Utf8Path(record_path_)));
  EXPECT_FALSE(PackageExists());
}

TEST_F(ApplicationWinTest, InstallerThatOutlivesItsTimeLimitIsLeftRunning) {
  ASSERT_TRUE(WriteStringToFile(package_path_, installer_));
  // The child sleeps 6000 ms against a limit of 3000 ms, so it should have about 3 seconds left
  // when InstallPackage returns.
  sleep_.Set("6000");
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(InstallAnnounced(installer_, std::chrono::milliseconds(3000)), kInstallerStillRuns);
  // Returning in under 6 seconds shows that the call did not wait out the child's sleep.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(6));
  EXPECT_TRUE(Logged("ERROR",
                     "The installer did not end within 3 seconds; it goes on, and this run ends "
                     "without waiting for it."))
      << Log();

  // Recorded beside the package, and still running: it ends by itself.
  const std::string record = ReadFileToString(user_dir_ + "\\quarn_installer.pid");
  ASSERT_FALSE(record.empty());
  const DWORD pid = static_cast<DWORD>(std::stoul(record));
  // SYNCHRONIZE is the only right the waits need. The open handle keeps referring to this process
  // even after it ends, so both waits concern the same one.
  const base::ScopedHandle process(OpenProcess(SYNCHRONIZE, FALSE, pid));
  ASSERT_TRUE(process.valid());
  // A zero timeout only polls: WAIT_TIMEOUT means that the process has not ended yet.
  EXPECT_EQ(WaitForSingleObject(process.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
  // Waiting for the end also matters for cleanup, as Windows does not delete the file of a running
  // program; 30 seconds is only an upper bound.
  EXPECT_EQ(WaitForSingleObject(process.get(), 30 * 1000), static_cast<DWORD>(WAIT_OBJECT_0));
}

}  // namespace
