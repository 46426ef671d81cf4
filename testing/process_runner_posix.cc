/*
 * Runs a child with fork and execve, collects its two output streams and bounds the run with a
 * deadline. RunProcess prepares arguments, environment and pipes, forks, and learns through a
 * third pipe whether exec worked. It then reads both outputs until they close and finally reaps
 * the child. The reading and the reaping share one deadline, which starts once the outcome of exec
 * is known.
 */
#include "testing/process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace quarn::test {

namespace {

// Leaves out each inherited variable named in `changes`, then adds those that have a value, so a
// replaced name does not appear twice. With A=1 and B=2 inherited, setting A to 3 and B to nullopt
// leaves just A=3.
std::vector<std::string> BuildEnvironment(
    const std::map<std::string, std::optional<std::string>>& changes) {
  std::vector<std::string> env;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string text(*entry);
    const std::string name = text.substr(0, text.find('='));
    if (changes.count(name) == 0)
      env.push_back(text);
  }
  for (const auto& [name, value] : changes) {
    if (value)
      env.push_back(name + "=" + *value);
  }
  return env;
}

// The pointers lead into `texts`, which must stay alive and unchanged while they are used. The
// null at the end is what execve needs to find the end of the list.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts)
    pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

void CloseIfOpen(int& fd) {
  if (fd >= 0) {
    close(fd);
    fd = -1;
  }
}

}  // namespace

ProcessResult RunProcess(const ProcessOptions& options) {
  ProcessResult result;
  if (options.argv.empty())
    return result;

  // Everything the child needs is prepared before fork: between fork and exec only
  // async-signal-safe calls are allowed.
  std::vector<std::string> args = options.argv;
  std::vector<std::string> env = BuildEnvironment(options.environment);
  std::vector<char*> arg_pointers = Pointers(args);
  std::vector<char*> env_pointers = Pointers(env);
  const char* dir = options.working_directory.empty() ? nullptr : options.working_directory.c_str();

  int out_pipe[2];
  int err_pipe[2];
  int exec_pipe[2];  // closed by exec on success; carries errno on failure
  if (pipe2(out_pipe, O_CLOEXEC) != 0)
    return result;
  if (pipe2(err_pipe, O_CLOEXEC) != 0) {
    close(out_pipe[0]);
    close(out_pipe[1]);
    return result;
  }
  if (pipe2(exec_pipe, O_CLOEXEC) != 0) {
    close(out_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[0]);
    close(err_pipe[1]);
    return result;
  }

  const pid_t pid = fork();
  if (pid == 0) {
    int stdin_fd = open("/dev/null", O_RDONLY);
    if (stdin_fd >= 0)
      dup2(stdin_fd, 0);
    // The copies made by dup2 do not inherit O_CLOEXEC, so streams 1 and 2 survive exec while the
    // original pipe ends close.
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    int error = 0;
    if (dir && chdir(dir) != 0) {
      error = errno;
    } else {
      execve(arg_pointers[0], arg_pointers.data(), env_pointers.data());
      error = errno;
    }
    ssize_t ignored = write(exec_pipe[1], &error, sizeof(error));
    (void)ignored;
    // _exit skips the exit handlers and the flushing of stdio buffers that the child copied from
    // its parent.
    _exit(127);
  }

  // The parent must give up its write ends, or the reads below would never see the end of the
  // streams.
  close(out_pipe[1]);
  close(err_pipe[1]);
  close(exec_pipe[1]);
  int out_fd = out_pipe[0];
  int err_fd = err_pipe[0];
  if (pid < 0) {
    CloseIfOpen(out_fd);
    CloseIfOpen(err_fd);
    close(exec_pipe[0]);
    return result;
  }
  result.pid = pid;

  int exec_error = 0;
  ssize_t n;
  do {
    n = read(exec_pipe[0], &exec_error, sizeof(exec_error));
  } while (n < 0 && errno == EINTR);
  close(exec_pipe[0]);
  // Zero bytes mean that exec closed the pipe, so the program runs. After a failed chdir or exec
  // an errno arrives instead; `started` stays false and the exit code becomes 127.
  result.started = n == 0;

  const auto deadline = std::chrono::steady_clock::now() + options.timeout;
  while (out_fd >= 0 || err_fd >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The cast drops fractions, so less than a millisecond left already counts as expired.
    if (left.count() <= 0) {
      result.timed_out = true;
      kill(pid, SIGKILL);
      break;
    }
    // A stream that has ended is -1 here; poll skips negative descriptors and reports no events
    // for them. Serving both in one loop keeps the child from blocking on a full pipe while the
    // other is read.
    pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    const int ready = poll(fds, 2, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR)
      break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
        continue;
      char buffer[65536];
      const ssize_t got = read(fds[i].fd, buffer, sizeof(buffer));
      if (got > 0) {
        (i == 0 ? result.standard_output : result.standard_error).append(buffer, got);
      } else if (got == 0 || errno != EINTR) {
        CloseIfOpen(i == 0 ? out_fd : err_fd);
      }
    }
  }
  CloseIfOpen(out_fd);
  CloseIfOpen(err_fd);

  // The output is closed; the child ends at once unless it handed its streams on. Bounded
  // all the same: past the deadline it is killed.
  int status = 0;
  for (;;) {
    // WNOHANG returns 0 while the child still runs, which leaves room to check the deadline about
    // every millisecond. After a timeout above, this loop also reaps the killed child.
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid)
      break;
    if (done < 0 && errno != EINTR)
      return result;
    if (std::chrono::steady_clock::now() >= deadline) {
      result.timed_out = true;
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    usleep(1000);
  }
  // One of the two fields is filled: a child killed at the deadline has signal SIGKILL and keeps
  // exit_code -1.
  if (WIFEXITED(status))
    result.exit_code = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    result.signal = WTERMSIG(status);
  return result;
}

}  // namespace quarn::test
