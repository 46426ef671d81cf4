#ifndef TESTING_PROCESS_RUNNER_H_
#define TESTING_PROCESS_RUNNER_H_

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quarn::test {

struct ProcessOptions {
  // argv[0] is the program path (never searched for). On POSIX arguments are bytes and need not
  // be valid UTF-8. On Windows they are UTF-8 and are quoted into one command line that
  // CommandLineToArgvW splits back into exactly these arguments.
  std::vector<std::string> argv;
  // Changes to the inherited environment: a value sets the variable, nullopt removes it (on
  // Windows names match without regard to case, as there).
  std::map<std::string, std::optional<std::string>> environment;
  // Working directory of the child; empty keeps the parent's.
  std::string working_directory;
  // The child is killed (SIGKILL; TerminateProcess on Windows) when it has not ended by then.
  std::chrono::milliseconds timeout{std::chrono::seconds(60)};
};

struct ProcessResult {
  bool started = false;    // false: the program could not be started at all
  bool timed_out = false;  // killed after the timeout
  int exit_code = -1;      // when it exited normally (Windows: its exit code, as unsigned bits)
  int signal = 0;          // when a signal ended it (POSIX only)
  int pid = 0;
  std::string standard_output;
  std::string standard_error;
};

// Runs the program, collects both output streams and waits (bounded by the timeout). Its
// standard input is empty.
ProcessResult RunProcess(const ProcessOptions& options);

// The command line that makes CommandLineToArgvW give back `argv` exactly (UTF-8 in and out);
// what RunProcess passes on Windows. Shared so that every platform can test the rules.
std::string QuoteCommandLine(const std::vector<std::string>& argv);

}  // namespace quarn::test

#endif  // TESTING_PROCESS_RUNNER_H_
