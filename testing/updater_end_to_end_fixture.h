#ifndef TESTING_UPDATER_END_TO_END_FIXTURE_H_
#define TESTING_UPDATER_END_TO_END_FIXTURE_H_

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/fake_update_service.h"
#include "testing/process_runner.h"
#include "testing/recording_http_server.h"
#include "testing/recording_installer.h"
#include "testing/scoped_temp_dir.h"
#include "testing/test_lock_name.h"

namespace quarn::test {

// What every end-to-end run of the updater executable needs, on every platform: an update
// service and a package server on 127.0.0.1, a user-data directory and a private runtime
// directory in a fresh temporary directory, an installer package that records how it was
// started (RecordingInstaller), and the run's log read back line by line.
class UpdaterEndToEndFixture : public testing::Test {
 protected:
  static constexpr char kAppKey[] = "quarn_app";
  static constexpr char kPackagePath[] = "/packages/quarn_app.exe";

  // `loopback_program`: the test build of the updater, which takes its update endpoint from
  // the test; what Run() starts.
  explicit UpdaterEndToEndFixture(std::string loopback_program);

  void SetUp() override;

  // The service offers `package` with the digest `md5` (the package's own by default).
  void OfferPackage(const std::string& package, std::optional<std::string> md5 = std::nullopt);
  // The same for the recording installer, which will exit with `exit_code`.
  void OfferInstaller(int exit_code, std::optional<std::string> md5 = std::nullopt);

  // The runtime directory (where the browser's pipe is on POSIX) and the single-instance
  // lock's name are the test's own.
  ProcessOptions Options(const std::string& program, const std::vector<std::string>& args) const;
  // The three switches, the user-data directory `user_dir`.
  std::vector<std::string> Switches(const std::string& user_dir) const;
  // One run of `program` (the loopback one by default) with `args` (all three switches by
  // default); its exit code, -1 when it did not end by itself.
  int Run();
  int RunWith(const std::vector<std::string>& args);
  int RunProgram(const std::string& program, const std::vector<std::string>& args);

  std::string Log() const;
  // The messages of the log (what follows ")] " on each line), in order.
  std::vector<std::string> Messages() const;
  bool Logged(const std::string& message) const;
  // Expects messages that start with each of `prefixes`, in this order (others may stand
  // between them).
  void ExpectLoggedInOrder(const std::vector<std::string>& prefixes) const;
  // The beginnings of the messages of a run that installed the offered package, started with
  // `command_line`, in order (the query's and the policy store's lines are the query's
  // business; only their place is checked).
  std::vector<std::string> InstalledRunMessages(const std::string& command_line) const;

  ScriptedReply PackageReply();
  void SetPackageReply(const std::function<void(ScriptedReply&)>& change);

  // Whether a file or directory is there (UTF-8 path).
  static bool Exists(const std::string& path);
  // Removes a file if it is there (UTF-8 path).
  static void RemoveFile(const std::string& path);

  const std::string loopback_program_;
  ScopedTempDir temp_;
  // Before the servers, whose threads read it, so that it outlives them.
  std::mutex package_mutex_;
  ScriptedReply package_reply_;  // guarded by package_mutex_
  FakeUpdateService service_;
  RecordingHttpServer packages_;
  std::string user_dir_;
  std::string run_dir_;
  ScopedTestLockName lock_name_;
  std::string log_path_;
  std::string package_path_;
  RecordingInstaller installer_;
  // The update service keys of the build under test; empty: unsigned answers.
  std::string service_keys_;
  // More variables for the updater's environment.
  std::map<std::string, std::string> environment_;
  // Of the last run.
  std::chrono::steady_clock::time_point ended_at_;
  int pid_ = 0;
};

}  // namespace quarn::test

#endif  // TESTING_UPDATER_END_TO_END_FIXTURE_H_
