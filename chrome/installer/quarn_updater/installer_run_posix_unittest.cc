// The installer step seen from outside: the updater executable (the loopback test build) runs
// installer scripts that outlive their time limit or report the priority they were given.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "base/process/process_identity.h"
#include "base/process/process_record.h"
#include "common/utf_string_conversions.h"
#include "gtest/gtest.h"
#include "testing/updater_end_to_end_fixture.h"

namespace {

using quarn::test::ReadFileToString;
using quarn::test::WriteStringToFile;
using Clock = std::chrono::steady_clock;

// Runs the updater through Run() and judges it by exit code, log text and the files left on disk.
// What links one run to the next is the installer record in the user-data directory: a live
// installer named there ends a later run with 104, while a stale or unreadable record is removed
// and the run goes on. The service's answer and the installer script must be set before Run().
// Where a test runs the updater again, it first removes the log, which the updater appends to, so
// that Logged() sees the latest run only.
class InstallerRunTest : public quarn::test::UpdaterEndToEndFixture {
 protected:
  InstallerRunTest() : UpdaterEndToEndFixture(QUARN_UPDATER_LOOPBACK_EXE) {}

  // Polls `done` every 10 ms for at most 20 seconds.
  template <typename Condition>
  static bool WaitFor(Condition done) {
    for (int i = 0; i < 2000; ++i) {
      if (done())
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One last check after the final sleep, so a condition that came true during it still counts.
    return done();
  }

  void OfferNothing() { service_.SetAnswer(200, R"({"hasUpdate":false})"); }

  std::string record_path() const { return user_dir_ + "/quarn_installer.pid"; }
};

TEST_F(InstallerRunTest, InstallerLeftRunningAtItsLimitKeepsLaterRunsOutUntilItEnds) {
  // Its output goes elsewhere: the test reads the updater's streams to their end.
  const std::string started = temp_.Append("installer_started");
  const std::string finished = temp_.Append("installer_finished");
  // The shell writes its own process id before it sleeps, so the test can match the record against
  // it; the second file appears only if the script was left to finish.
  OfferPackage("#!/bin/sh\nexec >/dev/null 2>&1\necho $$ > '" + started +
               "'\nsleep 3\necho done > '" + finished + "'\n");
  environment_ = {{"QUARN_TEST_INSTALLER_TIME_LIMIT_MS", "300"}};
  const Clock::time_point run_started = Clock::now();
  EXPECT_EQ(Run(), 103) << Log();
  // The script sleeps 3 seconds, so a run that waited for its end could not return sooner.
  EXPECT_LT(ended_at_ - run_started, std::chrono::seconds(3)) << "the run did not wait";
  EXPECT_TRUE(
      Logged("The installer did not end within 0.3 seconds; it goes on, and this run "
             "ends without waiting for it."))
      << Log();
  EXPECT_FALSE(Logged("Install the application failed, exit code:-2")) << Log();
  EXPECT_FALSE(Exists(package_path_)) << "the installer runs from its own copy";
  EXPECT_FALSE(Exists(finished));

  // The record names the installer, which outlived its updater.
  const std::string pid_text = ReadFileToString(started);
  // Must stop the test here: std::stoul throws on an empty text.
  ASSERT_FALSE(pid_text.empty());
  const uint32_t pid = static_cast<uint32_t>(std::stoul(pid_text));
  const std::optional<base::ProcessIdentity> recorded =
      base::ReadProcessRecord(base::UTF8ToUTF16(record_path()));
  ASSERT_TRUE(recorded) << ReadFileToString(record_path());
  EXPECT_EQ(recorded->process_id, pid);
  EXPECT_TRUE(base::IsStillRunning(*recorded));

  // A run meanwhile starts no second installer, nor asks for one.
  RemoveFile(log_path_);
  EXPECT_EQ(Run(), 104) << Log();
  EXPECT_TRUE(Logged("An installer started by an earlier run still runs (process " +
                     std::to_string(pid) + "); this run does not update."))
      << Log();
  // Still the one download of the first run.
  EXPECT_EQ(packages_.request_count(), 1u);
  EXPECT_EQ(Log().find("Device Mac:"), std::string::npos) << "no query was made\n" << Log();

  // The installer finishes its work; once it has ended, a run goes ahead.
  ASSERT_TRUE(WaitFor([&] { return !base::IsStillRunning(*recorded); }));
  EXPECT_EQ(ReadFileToString(finished), "done\n");
  RemoveFile(log_path_);
  // Without this the next run would be offered the package again and install it, instead of ending
  // with 102.
  OfferNothing();
  EXPECT_EQ(Run(), 102) << Log();
  EXPECT_TRUE(Logged("The installer of an earlier run has ended, its record is removed: " +
                     std::to_string(pid)))
      << Log();
  EXPECT_FALSE(Exists(record_path()));
}

TEST_F(InstallerRunTest, InstallerSeenToEndLeavesNoRecord) {
  // 7 is none of the results the updater treats specially, so it ends as a failed update, 103.
  OfferPackage("#!/bin/sh\nexit 7\n");
  EXPECT_EQ(Run(), 103) << Log();
  EXPECT_TRUE(Logged("Install the application failed, exit code:7")) << Log();
  EXPECT_FALSE(Exists(record_path()));
}

TEST_F(InstallerRunTest, StaleOrGarbledRecordDoesNotHoldTheRunBack) {
  const std::optional<base::ProcessIdentity> self = base::IdentifyProcess(getpid());
  ASSERT_TRUE(self);
  // A process that has ended and was reaped.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0)
    _exit(0);
  int status = 0;
  // Until it is reaped, an ended child keeps its process id as a zombie.
  ASSERT_EQ(waitpid(child, &status, 0), child);

  // `line` is how the log message ends: with the process id if the record could be read, with a
  // bare period if not.
  const struct {
    const char* what;
    std::string record;
    std::string line;
  } cases[] = {
      {"an ended process", std::to_string(child) + " " + std::to_string(self->start_time) + "\n",
       ": " + std::to_string(child)},
      {"a running process that started at another time",
       std::to_string(getpid()) + " " + std::to_string(self->start_time + 1) + "\n",
       ": " + std::to_string(getpid())},
      {"a garbled record", "running\n", "."},
  };
  OfferNothing();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RemoveFile(log_path_);
    // Written anew for each case, since the run before removed it.
    ASSERT_TRUE(WriteStringToFile(record_path(), c.record));
    EXPECT_EQ(Run(), 102) << Log();
    EXPECT_TRUE(Logged("The installer of an earlier run has ended, its record is removed" + c.line))
        << Log();
    EXPECT_FALSE(Exists(record_path()));
  }
}

TEST_F(InstallerRunTest, RunAndItsInstallerHaveALowerCpuAndIoPriority) {
  // Field 19 of the stat line is the nice value; the script's name holds no blank.
  const std::string nice_path = temp_.Append("installer_nice");
  const std::string io_path = temp_.Append("installer_io");
  OfferPackage("#!/bin/sh\ncut -d' ' -f19 /proc/$$/stat > '" + nice_path + "'\nionice -p $$ > '" +
               io_path + "'\nexit 0\n");
  // getpriority may return -1 as a valid nice value, so only errno, cleared beforehand, tells an
  // error.
  errno = 0;
  const int own_nice = getpriority(PRIO_PROCESS, 0);
  ASSERT_EQ(errno, 0);
  // Nice values stop at 19: a test started at 0 expects 10, one started at 15 expects 19, not 25.
  const int expected_nice = std::min(own_nice + 10, 19);
  EXPECT_EQ(Run(), 101) << Log();
  EXPECT_TRUE(Logged("The updater runs at a lower priority: nice " + std::to_string(expected_nice) +
                     " (+10), I/O priority best-effort 7."))
      << Log();
  // The installer is started after the updater lowered its own priority, and so inherits it.
  EXPECT_EQ(ReadFileToString(nice_path), std::to_string(expected_nice) + "\n");
  EXPECT_EQ(ReadFileToString(io_path), "best-effort: prio 7\n");
}

}  // namespace
