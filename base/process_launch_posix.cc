#include "base/process_launch.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace base {

LaunchResult LaunchProcessAndWait(const std::vector<std::string>& argv) {
  LaunchResult result;
  if (argv.empty()) {
    result.error = "no program given";
    return result;
  }
  std::vector<char*> args;
  for (const std::string& arg : argv) {
    args.push_back(const_cast<char*>(arg.c_str()));
  }
  args.push_back(nullptr);

  pid_t pid = -1;
  // posix_spawn, not fork: the updater has library threads running, and only a spawn (or
  // vfork+exec) is safe from a multi-threaded process. glibc reports a failed exec as the
  // spawn's own result.
  int rc = posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ);
  if (rc != 0) {
    result.error = std::strerror(rc);
    return result;
  }
  int status = 0;
  pid_t waited;
  do {
    waited = waitpid(pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  if (waited < 0) {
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

bool MakeOwnerExecutable(const std::string& path, std::string* error) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    *error = std::strerror(errno);
    return false;
  }
  if ((info.st_mode & S_IXUSR) != 0) {
    return true;
  }
  if (chmod(path.c_str(), (info.st_mode & 07777) | S_IXUSR) != 0) {
    *error = std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace base
