#include "base/process/process_launch.h"

#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "base/process/process_launch_posix.h"
#include "common/scoped_fd_posix.h"

extern char** environ;

namespace base {

namespace {

using Clock = std::chrono::steady_clock;

// Owns a posix_spawn attribute or file-action set for the lifetime of one spawn.
class SpawnSetup {
 public:
  SpawnSetup() {
    attributes_ok_ = posix_spawnattr_init(&attributes_) == 0;
    actions_ok_ = posix_spawn_file_actions_init(&actions_) == 0;
  }
  ~SpawnSetup() {
    if (attributes_ok_)
      posix_spawnattr_destroy(&attributes_);
    if (actions_ok_)
      posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  bool ok() const { return attributes_ok_ && actions_ok_; }
  posix_spawnattr_t* attributes() { return &attributes_; }
  posix_spawn_file_actions_t* actions() { return &actions_; }

 private:
  posix_spawnattr_t attributes_;
  posix_spawn_file_actions_t actions_;
  bool attributes_ok_ = false;
  bool actions_ok_ = false;
};

// Reaps `pid` when it has ended; true with `status` set then.
bool ReapIfEnded(pid_t pid, int* status) {
  pid_t waited;
  do {
    waited = waitpid(pid, status, WNOHANG);
  } while (waited < 0 && errno == EINTR);
  return waited == pid;
}

// Waits for the child to end, at most until `deadline`. True with `status` set when it
// ended; false when the deadline passed first (the child is then still unreaped).
bool WaitUntil(pid_t pid, Clock::time_point deadline, int* status) {
  // A process descriptor turns readable when the child ends, so the wait costs nothing. On
  // kernels without one the child is polled.
  const ScopedFd process(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
  while (!ReapIfEnded(pid, status)) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0)
      return false;
    if (process.get() >= 0) {
      pollfd entry{process.get(), POLLIN, 0};
      poll(&entry, 1, static_cast<int>(std::min<int64_t>(left.count(), 60 * 1000)));
    } else {
      std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(10)));
    }
  }
  return true;
}

// Blocks until the child has ended; false only when it is not ours to wait for.
bool WaitWithoutLimit(pid_t pid, int* status) {
  pid_t waited;
  do {
    waited = waitpid(pid, status, 0);
  } while (waited < 0 && errno == EINTR);
  return waited == pid;
}

}  // namespace

LaunchResult LaunchProgramAndWait(const std::string& program,
                                  const std::vector<std::string>& argv,
                                  int inherited_fd,
                                  std::optional<std::chrono::milliseconds> time_limit,
                                  const LaunchStartedCallback& on_started) {
  LaunchResult result;
  if (argv.empty() || program.empty()) {
    result.error = "no program given";
    return result;
  }
  std::vector<char*> args;
  for (const std::string& arg : argv)
    args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  SpawnSetup setup;
  if (!setup.ok()) {
    result.error = "posix_spawn set-up failed";
    return result;
  }
  // Descriptors that are not close-on-exec (sockets of library code, a log) would leak into
  // the program: it gets the standard streams and the one it is told of, nothing else. The
  // duplicate comes first, so that closing above it cannot take its source away; dup2 onto
  // the same number clears close-on-exec in the child only.
  int keep_below = kInheritedFd;
  if (inherited_fd >= 0) {
    if (posix_spawn_file_actions_adddup2(setup.actions(), inherited_fd, kInheritedFd) != 0) {
      result.error = "posix_spawn set-up failed";
      return result;
    }
    keep_below = kInheritedFd + 1;
  }
  if (posix_spawn_file_actions_addclosefrom_np(setup.actions(), keep_below) != 0) {
    result.error = "posix_spawn set-up failed";
    return result;
  }
  // The leader of a group of its own: a program that may outlive the wait must not get the
  // signals meant for the caller's group.
  if (time_limit && (posix_spawnattr_setflags(setup.attributes(), POSIX_SPAWN_SETPGROUP) != 0 ||
                     posix_spawnattr_setpgroup(setup.attributes(), 0) != 0)) {
    result.error = "posix_spawn set-up failed";
    return result;
  }

  const Clock::time_point deadline =
      time_limit ? Clock::now() + *time_limit : Clock::time_point::max();
  pid_t pid = -1;
  // posix_spawn, not fork: the updater has library threads running, and only a spawn (or
  // vfork+exec) is safe from a multi-threaded process. glibc reports a failed exec as the
  // spawn's own result.
  const int rc =
      posix_spawn(&pid, program.c_str(), setup.actions(), setup.attributes(), args.data(), environ);
  if (rc != 0) {
    result.error = std::strerror(rc);
    return result;
  }
  result.process_id = static_cast<uint32_t>(pid);
  if (on_started)
    on_started(result.process_id);

  int status = 0;
  if (time_limit && !WaitUntil(pid, deadline, &status)) {
    // DANGER: the program is left running, unreaped. Ending it here would cut an installer
    // off midway; reaping it would need this process to stay.
    result.outcome = LaunchResult::Outcome::kTimedOut;
    result.error = "still running after " + std::to_string(time_limit->count()) + " ms";
    return result;
  }
  if (!time_limit && !WaitWithoutLimit(pid, &status)) {
    // Not expected: the child is ours. Count it as not run to a known end.
    result.outcome = LaunchResult::Outcome::kKilled;
    result.error = std::strerror(errno);
    return result;
  }
  if (WIFEXITED(status)) {
    result.outcome = LaunchResult::Outcome::kExited;
    result.exit_code = WEXITSTATUS(status);
  } else {
    result.outcome = LaunchResult::Outcome::kKilled;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    result.error = result.signal ? strsignal(result.signal) : "ended without an exit code";
  }
  return result;
}

LaunchResult LaunchProcessAndWait(const std::vector<std::string>& argv,
                                  std::optional<std::chrono::milliseconds> time_limit,
                                  const LaunchStartedCallback& on_started) {
  return LaunchProgramAndWait(argv.empty() ? std::string() : argv[0], argv, -1, time_limit,
                              on_started);
}

}  // namespace base
