#ifndef TESTING_PIPE_SERVER_H_
#define TESTING_PIPE_SERVER_H_

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quarn::test {

// Stands in for the browser's end of the notification pipe: it accepts connections on its own
// thread, one at a time, and keeps what each sent. On POSIX it is a Unix-domain stream socket;
// on Windows a named pipe in message mode with a free instance always waiting, so that a
// client finds the pipe from construction to destruction. Everything it starts is stopped by
// its destructor, which also removes the socket file.
class PipeServer {
 public:
  enum class Mode {
    kRead,         // read each connection until the peer closes it
    kCloseAtOnce,  // accept and close at once, as a server that has gone away
  };

  struct Connection {
    std::string bytes;  // everything the peer sent
    // Windows only: the pipe messages one by one, as each write of the peer made them (a
    // socket is a byte stream, so this stays empty on POSIX).
    std::vector<std::string> messages;
    // When the last byte arrived (the accept time when nothing came).
    std::chrono::steady_clock::time_point last_byte_at;
    // When this end was closed (peer gone, or at once in kCloseAtOnce).
    std::chrono::steady_clock::time_point closed_at;
  };

  // Serves at `path`: on POSIX the socket file (a stale file there is removed first), on
  // Windows the pipe name "\\.\pipe\<name>" in UTF-8. A Windows pipe name that another server
  // already serves is not taken over. Check listening().
  explicit PipeServer(std::string path, Mode mode = Mode::kRead);
  ~PipeServer();
  PipeServer(const PipeServer&) = delete;
  PipeServer& operator=(const PipeServer&) = delete;

  bool listening() const { return listening_; }
  const std::string& path() const { return path_; }

  // Waits at most `timeout` until `count` connections have been closed, then returns the
  // closed connections so far (fewer than `count` when the time ran out).
  std::vector<Connection> WaitForConnections(size_t count, std::chrono::milliseconds timeout);
  // The connections closed so far.
  std::vector<Connection> Connections();

 private:
  // The socket or pipe, and what tells the serving thread to stop.
  class Platform;

  void Serve();
  void Record(Connection connection);

  const std::string path_;
  const Mode mode_;
  bool listening_ = false;
  std::unique_ptr<Platform> platform_;
  std::thread thread_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Connection> connections_;  // guarded by mutex_
};

}  // namespace quarn::test

#endif  // TESTING_PIPE_SERVER_H_
