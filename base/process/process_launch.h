#ifndef BASE_PROCESS_PROCESS_LAUNCH_H_
#define BASE_PROCESS_PROCESS_LAUNCH_H_

#include <chrono>
#include <cstdint>
#include <functional>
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
    kTimedOut,    // still running at the time limit: left running, no longer waited for
  };
  Outcome outcome = Outcome::kNotStarted;
  int exit_code = 0;
  int signal = 0;
  std::string error;
  // The program's process id once it started (0 for kNotStarted).
  uint32_t process_id = 0;
};

// Called once on the calling thread right after the program started, before the wait, with
// its process id. The process cannot have been reaped yet (POSIX: it is an unwaited child;
// Windows: its handle is held), so the id still names it, even if it has already ended.
using LaunchStartedCallback = std::function<void(uint32_t process_id)>;

// Starts argv[0] with the arguments argv[1..] (UTF-8, each handed over as one argument, no
// shell and no splitting in between) and blocks until it ends. The child inherits the
// environment and the standard streams. POSIX: no other descriptor of the caller, whether
// close-on-exec or not (sockets, a log file).
//
// With a `time_limit`, the wait ends when it has passed and the outcome is kTimedOut, but the
// program goes on: nothing here ever ends a program it started, since an installer cut off
// midway leaves a half-installed browser. POSIX: the program leads a process group of its own,
// so that signals meant for the caller's group (a terminal's, the browser's) do not reach it;
// it stays an unwaited child of the caller, which the system reaps once the caller has ended
// (a caller that lives on keeps it as a zombie after its end). Windows: the program is started
// outside the caller's job where that job allows it, so that a job that ends with the caller
// does not end the program; no job of its own.
//
// Windows: CreateProcessW with argv[0] as the program (no search path) and the command line
// of RenderWindowsCommandLine (process_launch_win.h), then WaitForSingleObject and
// GetExitCodeProcess. The child inherits the environment and no handle. Every end counts as
// kExited with the process's exit code (a DWORD, so exception codes come out negative);
// kKilled only when the wait or the exit code failed.
LaunchResult LaunchProcessAndWait(
    const std::vector<std::string>& argv,
    std::optional<std::chrono::milliseconds> time_limit = std::nullopt,
    const LaunchStartedCallback& on_started = {});

}  // namespace base

#endif  // BASE_PROCESS_PROCESS_LAUNCH_H_
