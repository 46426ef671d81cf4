/*
 * Starts a recorder program through RunProcess and compares what the child received with what the
 * options asked for. Environment variables tell the recorder where to write its record, which exit
 * code to return and how long to stay alive. Some tests read the record back from a temporary
 * directory, others need only the ProcessResult.
 */
#include "testing/process_runner.h"

#include <windows.h>

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/build_path.h"
#include "testing/command_line_recorder.h"
#include "testing/scoped_environment_variable.h"
#include "testing/scoped_temp_dir.h"

namespace quarn::test {
namespace {

std::string Recorder() {
  return NativeBuildPath(QUARN_COMMAND_LINE_RECORDER_EXE);
}

TEST(ProcessRunnerWinTest, ArgumentsComeBackExactlyWithExitCodeAndOutput) {
  ScopedTempDir dir;
  ASSERT_FALSE(dir.path().empty());
  ProcessOptions options;
  options.argv = {Recorder(),
                  "plain",
                  "two words",
                  "",
                  "tab\there",
                  R"(say "hi")",
                  R"(trailing\)",
                  R"(dir with blank\)",
                  R"(a\\"b)",
                  R"(\\server\share\)",
                  "\xC3\xBC\xE2\x9C\x93 \xF0\x9F\x98\x80"};
  options.environment[kRecordFileVariable] = dir.Append("record.txt");
  options.environment[kExitCodeVariable] = "7";
  const ProcessResult result = RunProcess(options);
  ASSERT_TRUE(result.started);
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 7);
  EXPECT_GT(result.pid, 0);

  const auto record = ReadCommandLineRecord(dir.Append("record.txt"));
  ASSERT_TRUE(record.has_value());
  // The raw line shows what reached the child; the split arguments below show that the quoting
  // survives the round trip.
  EXPECT_EQ(record->command_line, QuoteCommandLine(options.argv));
  EXPECT_EQ(record->args, options.argv);
  EXPECT_EQ(result.standard_output, ReadFileToString(dir.Append("record.txt")));
  EXPECT_EQ(result.standard_error, "");
}

TEST(ProcessRunnerWinTest, EnvironmentChangesIgnoreCaseAndWorkingDirectoryApplies) {
  ScopedTempDir dir;
  ASSERT_FALSE(dir.path().empty());
  // Set in the parent, so the first run gets 5 by inheritance alone.
  ScopedEnvironmentVariable inherited(kExitCodeVariable, "5");
  ProcessOptions options;
  options.argv = {Recorder()};
  options.working_directory = dir.path();
  // Relative: it lands in the working directory.
  options.environment[kRecordFileVariable] = "relative.txt";

  // Inherited as it is.
  EXPECT_EQ(RunProcess(options).exit_code, 5);
  // Replaced, whatever the case of the name.
  options.environment["quarn_test_exit_code"] = "9";
  // The inherited entry is dropped by a match that ignores case before the new one is added, so
  // the child sees 9 and not two competing entries.
  EXPECT_EQ(RunProcess(options).exit_code, 9);
  // Removed.
  options.environment["quarn_test_exit_code"] = std::nullopt;
  // nullopt drops the inherited 5 and adds nothing, which leaves the recorder with its exit code
  // of 0.
  EXPECT_EQ(RunProcess(options).exit_code, 0);
  EXPECT_TRUE(ReadCommandLineRecord(dir.Append("relative.txt")).has_value());
}

TEST(ProcessRunnerWinTest, ReportsErrorsOfTheChild) {
  ProcessOptions options;
  options.argv = {Recorder()};
  options.environment[kExitCodeVariable] = "seven";
  const ProcessResult result = RunProcess(options);
  // The text "seven" cannot be parsed, so the recorder reports its own failure code and a message
  // on standard error.
  EXPECT_EQ(result.exit_code, kRecorderFailedExitCode);
  EXPECT_EQ(result.standard_error, "QUARN_TEST_EXIT_CODE is no number\n");
}

TEST(ProcessRunnerWinTest, MissingProgramIsNotStarted) {
  ScopedTempDir dir;
  ProcessOptions options;
  options.argv = {dir.Append("missing.exe")};
  const ProcessResult result = RunProcess(options);
  EXPECT_FALSE(result.started);
  // A failed start returns before any exit code is stored, so the initial -1 remains.
  EXPECT_EQ(result.exit_code, -1);
}

TEST(ProcessRunnerWinTest, TimeoutTerminatesTheChild) {
  ProcessOptions options;
  options.argv = {Recorder()};
  options.environment[kSleepVariable] = "60000";
  options.timeout = std::chrono::milliseconds(1500);
  const ProcessResult result = RunProcess(options);
  EXPECT_TRUE(result.started);
  EXPECT_TRUE(result.timed_out);
  // The timeout path returns before GetExitCodeProcess, so the 1 passed to TerminateProcess does
  // not show up here.
  EXPECT_EQ(result.exit_code, -1);
  // The child is gone.
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(result.pid));
  // Opening may fail because the process is already gone. If it succeeds, a signaled handle proves
  // that the process has ended, and the zero wait keeps the check from blocking.
  if (process) {
    EXPECT_EQ(WaitForSingleObject(process, 0), WAIT_OBJECT_0);
    CloseHandle(process);
  }
}

}  // namespace
}  // namespace quarn::test
