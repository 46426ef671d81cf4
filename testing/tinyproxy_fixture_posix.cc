/*
 * Runs tinyproxy as a child process and waits until it is ready. Start makes up to three attempts;
 * each picks a port, writes the configuration, spawns the program and polls until the port
 * accepts, the child exits or ten seconds pass. pid_ carries the state between the methods:
 * positive for a child not yet reaped, -1 otherwise. Stop and the early return in Start both
 * depend on it.
 */
#include "testing/tinyproxy_fixture.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

extern char** environ;

namespace quarn::test {

namespace {

// A port that was free a moment ago. The proxy binds it right after; should another
// process win the race, Start() tries again with a new port.
uint16_t PickFreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(addr);
  uint16_t port = 0;
  // The port in `addr` is still 0, which makes bind choose a free one; getsockname reads back
  // which. On failure the function returns 0.
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  close(fd);
  return port;
}

// Tests readiness with a real connection that is closed at once, without sending a request.
bool Accepts(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
  close(fd);
  return connected;
}

}  // namespace

TinyproxyProcess::~TinyproxyProcess() {
  Stop();
}

bool TinyproxyProcess::Available() {
  return access(kBinary, X_OK) == 0;
}

bool TinyproxyProcess::Start() {
  if (pid_ > 0)
    return true;
  // Each failed attempt overwrites error_, so after three failures error() tells of the last one.
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (StartOnce())
      return true;
  }
  return false;
}

bool TinyproxyProcess::StartOnce() {
  if (dir_.path().empty()) {
    error_ = "no temporary directory";
    return false;
  }
  port_ = PickFreePort();
  if (port_ == 0) {
    error_ = "no free port";
    return false;
  }
  const std::string config_path = dir_.Append("tinyproxy.conf");
  const std::string config = "Port " + std::to_string(port_) +
                             "\n"
                             "Listen 127.0.0.1\n"
                             "Timeout 30\n"
                             "MaxClients 32\n"
                             "LogLevel Info\n"
                             "Allow 127.0.0.1\n";
  if (!WriteStringToFile(config_path, config)) {
    error_ = "cannot write " + config_path;
    return false;
  }

  // tinyproxy in the foreground logs to its standard error: keep that in a file.
  const std::string log_path = dir_.Append("tinyproxy.log");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // The log is appended to, not truncated, so after a retry Log() also holds the output of earlier
  // attempts.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log_path.c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND, 0600);
  // File actions run in the order they were added: standard error must be duplicated after
  // standard output points at the log.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  std::string arg0 = kBinary, arg1 = "-d", arg2 = "-c";
  char* argv[] = {arg0.data(), arg1.data(), arg2.data(), const_cast<char*>(config_path.c_str()),
                  nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, kBinary, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    error_ = std::string("cannot start ") + kBinary;
    return false;
  }
  pid_ = pid;

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    // A child that has exited is reaped by this call and the system may reuse its id, so pid_ is
    // cleared to keep Stop from signalling another process.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      error_ = "tinyproxy exited at start: " + Log();
      return false;
    }
    if (Accepts(port_))
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  error_ = "tinyproxy did not accept within 10 seconds: " + Log();
  Stop();
  return false;
}

void TinyproxyProcess::Stop() {
  if (pid_ <= 0)
    return;
  kill(pid_, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (true) {
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    // Zero means the child still runs. An error other than EINTR means there is no child left to
    // wait for.
    if (done == pid_ || (done < 0 && errno != EINTR))
      break;
    if (std::chrono::steady_clock::now() > deadline) {
      // After five seconds SIGKILL, which a process cannot ignore, replaces SIGTERM; the blocking
      // waitpid then reaps the child.
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  pid_ = -1;
}

std::string TinyproxyProcess::Log() const {
  return ReadFileToString(dir_.Append("tinyproxy.log"));
}

}  // namespace quarn::test
