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
    if (ready < 0 || (fds[1].revents & POLLIN)) {
      return false;
    }
    return (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
  }
}

}  // namespace

PipeServer::PipeServer(std::string socket_path, Mode mode)
    : path_(std::move(socket_path)), mode_(mode) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path_.size() >= sizeof(address.sun_path) || pipe(wake_fds_) != 0) {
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
  listen_fd_ = fd;
  thread_ = std::thread(&PipeServer::Serve, this);
}

PipeServer::~PipeServer() {
  if (thread_.joinable()) {
    char stop = 1;
    while (write(wake_fds_[1], &stop, 1) < 0 && errno == EINTR) {
    }
    thread_.join();
  }
  if (listen_fd_ >= 0) {
    close(listen_fd_);
    unlink(path_.c_str());
  }
  for (int fd : wake_fds_) {
    if (fd >= 0) {
      close(fd);
    }
  }
}

std::vector<PipeServer::Connection> PipeServer::WaitForConnections(
    size_t count,
    std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait_for(lock, timeout, [&] { return connections_.size() >= count; });
  return connections_;
}

std::vector<PipeServer::Connection> PipeServer::Connections() {
  std::lock_guard<std::mutex> lock(mutex_);
  return connections_;
}

void PipeServer::Serve() {
  while (WaitReadable(listen_fd_, wake_fds_[0])) {
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      continue;
    }
    Connection connection;
    connection.last_byte_at = Clock::now();
    bool keep_serving = mode_ == Mode::kCloseAtOnce || ReadConnection(fd, connection);
    close(fd);
    connection.closed_at = Clock::now();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      connections_.push_back(std::move(connection));
    }
    changed_.notify_all();
    if (!keep_serving) {
      return;
    }
  }
}

bool PipeServer::ReadConnection(int fd, Connection& connection) {
  char buffer[4096];
  for (;;) {
    if (!WaitReadable(fd, wake_fds_[0])) {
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

}  // namespace quarn::test
