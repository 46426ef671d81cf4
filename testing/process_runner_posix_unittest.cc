/*
 * Runs small /bin/sh scripts through RunProcess and checks the ProcessResult: exit code, both
 * output streams, environment changes, working directory, a failed start and a timeout. RunShell
 * fills in argv, except where a test passes a program path directly.
 */
#include "testing/process_runner.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include "testing/scoped_environment_variable.h"
#include "testing/scoped_temp_dir.h"

namespace quarn::test {
namespace {

// Takes the options by value, so that setting argv here leaves the caller's copy alone; an argv
// set by the caller is overwritten.
ProcessResult RunShell(const std::string& script, ProcessOptions options = {}) {
  options.argv = {"/bin/sh", "-c", script};
  return RunProcess(options);
}

TEST(ProcessRunnerTest, ExitCodeAndOutputs) {
  const ProcessResult result = RunShell("printf out; printf err >&2; exit 7");
  EXPECT_TRUE(result.started);
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 7);
  EXPECT_EQ(result.standard_output, "out");
  EXPECT_EQ(result.standard_error, "err");
  EXPECT_GT(result.pid, 0);
}

TEST(ProcessRunnerTest, EnvironmentChangesAndWorkingDirectory) {
  ScopedTempDir dir;
  // Set in the parent first: without it the child would print "unset" even if the removal did
  // nothing.
  const ScopedEnvironmentVariable removed("QUARN_RUNNER_REMOVED", "present");
  ProcessOptions options;
  options.environment["QUARN_RUNNER_SET"] = "value";
  options.environment["QUARN_RUNNER_REMOVED"] = std::nullopt;
  options.working_directory = dir.path();
  // "${NAME-unset}" without a colon gives "unset" only for an absent variable; one left empty
  // would print as nothing and fail the test.
  const ProcessResult result = RunShell(
      "printf '%s|%s|%s' \"$QUARN_RUNNER_SET\" \"${QUARN_RUNNER_REMOVED-unset}\" "
      "\"$(pwd -P)\"",
      options);
  char resolved[4096];
  // pwd -P prints a path free of symbolic links, so the expected path is resolved too.
  ASSERT_NE(realpath(dir.path().c_str(), resolved), nullptr);
  EXPECT_EQ(result.standard_output, std::string("value|unset|") + resolved);
}

TEST(ProcessRunnerTest, MissingProgramIsNotStarted) {
  ProcessOptions options;
  options.argv = {"/nonexistent/program"};
  const ProcessResult result = RunProcess(options);
  EXPECT_FALSE(result.started);
}

TEST(ProcessRunnerTest, TimeoutKillsTheChild) {
  ProcessOptions options;
  options.timeout = std::chrono::milliseconds(200);
  // exec turns the shell itself into sleep, so the kill hits the sleeper and leaves no grandchild
  // behind.
  const ProcessResult result = RunShell("exec sleep 30", options);
  EXPECT_TRUE(result.timed_out);
  EXPECT_EQ(result.signal, SIGKILL);
}

}  // namespace
}  // namespace quarn::test
