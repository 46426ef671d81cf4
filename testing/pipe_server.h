#ifndef TESTING_PIPE_SERVER_H_
#define TESTING_PIPE_SERVER_H_

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quarn::test {

// Stands in for the browser's end of the notification pipe: a Unix-domain stream socket
// that accepts connections on its own thread, one at a time, and keeps what each sent.
// Everything it starts is stopped by its destructor, which also removes the socket file.
class PipeServer {
 public:
  enum class Mode {
    kRead,         // read each connection until the peer closes it
    kCloseAtOnce,  // accept and close at once, as a server that has gone away
  };

  struct Connection {
    std::string bytes;  // everything the peer sent
    // When the last byte arrived (the accept time when nothing came).
    std::chrono::steady_clock::time_point last_byte_at;
    // When this end was closed (peer gone, or at once in kCloseAtOnce).
    std::chrono::steady_clock::time_point closed_at;
  };

  // Listens at `socket_path`; a stale file there is removed first. Check listening().
  explicit PipeServer(std::string socket_path, Mode mode = Mode::kRead);
  ~PipeServer();
  PipeServer(const PipeServer&) = delete;
  PipeServer& operator=(const PipeServer&) = delete;

  bool listening() const { return listen_fd_ >= 0; }
  const std::string& path() const { return path_; }

  // Waits at most `timeout` until `count` connections have been closed, then returns the
  // closed connections so far (fewer than `count` when the time ran out).
  std::vector<Connection> WaitForConnections(size_t count, std::chrono::milliseconds timeout);
  // The connections closed so far.
  std::vector<Connection> Connections();

 private:
  void Serve();
  // Reads `fd` until the peer closes it or Stop is asked; false when asked to stop.
  bool ReadConnection(int fd, Connection& connection);

  const std::string path_;
  const Mode mode_;
  int listen_fd_ = -1;
  int wake_fds_[2] = {-1, -1};  // writing to [1] tells the serving thread to stop
  std::thread thread_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Connection> connections_;  // guarded by mutex_
};

}  // namespace quarn::test

#endif  // TESTING_PIPE_SERVER_H_
