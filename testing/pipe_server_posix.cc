/*
 * Serves a Unix-domain stream socket from one thread and records what each client sent. The
 * constructor binds and listens before it starts the thread, so clients can connect as soon as it
 * returns with listening() true. Serve waits on the listening socket and ReadConnection on the
 * accepted one, both together with a wake pipe. The destructor writes to that pipe and joins the
 * thread before it closes the descriptors the thread uses.
 */
#include "testing/pipe_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace quarn::test {

namespace {

using Clock = std::chrono::steady_clock;

// Waits for `fd` to become readable or for the wake pipe; true when `fd` is readable.
bool WaitReadable(int fd, int wake_fd) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
  for (;;) {
    int ready = poll(fds, 2, -1);
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    // The wake byte is not read out, so the pipe stays readable and ends later waits too. Testing
    // it first lets a stop win over data that is still pending.
    if (ready < 0 || (fds[1].revents & POLLIN)) {
      return false;
    }
    // A hang-up or an error counts as readable, so that the caller's next read or accept reports
    // it.
    return (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
  }
}

// Reads `fd` until the peer closes it or the wake pipe fires; false when asked to stop.
bool ReadConnection(int fd, int wake_fd, PipeServer::Connection& connection) {
  char buffer[4096];
  for (;;) {
    if (!WaitReadable(fd, wake_fd)) {
      return false;
    }
    ssize_t got = read(fd, buffer, sizeof(buffer));
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      return true;
    }
    connection.bytes.append(buffer, static_cast<size_t>(got));
    connection.last_byte_at = Clock::now();
  }
}

}  // namespace

class PipeServer::Platform {
 public:
  int listen_fd = -1;
  int wake_fds[2] = {-1, -1};  // writing to [1] tells the serving thread to stop
};

PipeServer::PipeServer(std::string socket_path, Mode mode)
    : path_(std::move(socket_path)), mode_(mode), platform_(std::make_unique<Platform>()) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A path as long as sun_path is refused too, because the copy below includes the terminating
  // null.
  if (path_.size() >= sizeof(address.sun_path) || pipe(platform_->wake_fds) != 0) {
    return;
  }
  std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
  unlink(path_.c_str());
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return;
  }
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(fd, 8) != 0) {
    close(fd);
    return;
  }
  platform_->listen_fd = fd;
  listening_ = true;
  thread_ = std::thread(&PipeServer::Serve, this);
}

PipeServer::~PipeServer() {
  if (thread_.joinable()) {
    char stop = 1;
    while (write(platform_->wake_fds[1], &stop, 1) < 0 && errno == EINTR) {
    }
    thread_.join();
  }
  if (platform_->listen_fd >= 0) {
    close(platform_->listen_fd);
    unlink(path_.c_str());
  }
  for (int fd : platform_->wake_fds) {
    if (fd >= 0) {
      close(fd);
    }
  }
}

void PipeServer::Serve() {
  const int wake_fd = platform_->wake_fds[0];
  while (WaitReadable(platform_->listen_fd, wake_fd)) {
    int fd = accept4(platform_->listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      continue;
    }
    Connection connection;
    connection.last_byte_at = Clock::now();
    bool keep_serving = mode_ == Mode::kCloseAtOnce || ReadConnection(fd, wake_fd, connection);
    close(fd);
    connection.closed_at = Clock::now();
    // Recorded after close, so a test woken by this connection knows that this end is gone. A
    // connection cut short by a stop is recorded as well, with the bytes it had so far.
    Record(std::move(connection));
    if (!keep_serving) {
      return;
    }
  }
}

}  // namespace quarn::test
