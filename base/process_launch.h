#ifndef BASE_PROCESS_LAUNCH_H_
#define BASE_PROCESS_LAUNCH_H_

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace base {

// How a program that was run to its end came out.
struct LaunchResult {
  enum class Outcome {
    kNotStarted,  // the program could not be started; `error` holds the reason
    kExited,      // the program ended by itself; `exit_code` holds its code
    kKilled,      // the program was ended from outside (on POSIX by `signal`)
    kTimedOut,    // still running at the time limit: ended, with what it had started
  };
  Outcome outcome = Outcome::kNotStarted;
  int exit_code = 0;
  int signal = 0;
  std::string error;
};

// Starts argv[0] with the arguments argv[1..] (UTF-8, each handed over as one argument, no
// shell and no splitting in between) and blocks until it ends. The child inherits the
// environment and the standard streams. POSIX: no other descriptor of the caller, whether
// close-on-exec or not (sockets, a log file).
//
// With a `time_limit`, a program still running when it has passed is ended together with the
// processes it started, and the outcome is kTimedOut. POSIX: the program leads a process
// group of its own, which gets SIGKILL. Windows: the program runs in a job object, which is
// terminated (the program alone when the system refuses the job).
//
// Windows: CreateProcessW with argv[0] as the program (no search path) and the command line
// of RenderWindowsCommandLine (process_launch_win.h), then WaitForSingleObject and
// GetExitCodeProcess. The child inherits the environment and no handle. Every end counts as
// kExited with the process's exit code (a DWORD, so exception codes come out negative);
// kKilled only when the wait or the exit code failed.
LaunchResult LaunchProcessAndWait(
    const std::vector<std::string>& argv,
    std::optional<std::chrono::milliseconds> time_limit = std::nullopt);

}  // namespace base

#endif  // BASE_PROCESS_LAUNCH_H_
