#ifndef TESTING_RECORDING_HTTP_SERVER_H_
#define TESTING_RECORDING_HTTP_SERVER_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "testing/loopback_socket.h"
#include "testing/scoped_temp_dir.h"

namespace quarn::test {

class TlsServerContext;

// One request exactly as the server received it.
struct RecordedRequest {
  // Every byte read for this request: request line, header lines, the blank line and the
  // body as framed on the wire (chunk sizes included for a chunked body).
  std::string raw;
  std::string method;
  std::string target;   // as in the request line, e.g. "/path?x=1"
  std::string version;  // e.g. "HTTP/1.1"
  // Header lines without their CRLF, in arrival order ("Name: value").
  std::vector<std::string> header_lines;
  // The same lines split at the first colon, value without leading blanks.
  std::vector<std::pair<std::string, std::string>> headers;
  // The body with any chunked framing removed.
  std::string body;
  // Which accepted connection carried it (0, 1, 2, ... in accept order).
  int connection = 0;

  // First value of the header `name` (compared without regard to case); empty if absent.
  std::string Header(const std::string& name) const;
  bool HasHeader(const std::string& name) const;
};

// What to answer to one request. The defaults give a well-formed 200 with a Content-Length
// and a kept-alive connection; the other fields script misbehaviour.
struct ScriptedReply {
  int status = 200;
  std::string reason;  // empty: a standard reason phrase for `status`
  // Sent in this order after the status line.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // Announce this Content-Length instead of body.size(); a larger value lets the client
  // wait for bytes that never come (the server closes after the body), a smaller one makes
  // the server send surplus bytes.
  std::optional<uint64_t> content_length;
  // Send neither Content-Length nor chunked framing: the body ends when the server closes.
  bool close_delimited = false;
  // Frame the body as chunks of `write_size` bytes.
  bool chunked = false;
  // Close the connection after this many body bytes, before the rest.
  std::optional<size_t> close_after_body_bytes;
  // Close the connection once this reply is sent.
  bool close_connection = false;

  // Instead of everything above, write these bytes verbatim and close.
  std::optional<std::string> raw;

  // Hold the reply before anything is sent, or after this many body bytes, until
  // ReleaseHolds() or `hold_limit` has passed (whichever is first).
  bool hold_before_reply = false;
  std::optional<size_t> hold_after_body_bytes;
  std::chrono::milliseconds hold_limit{10000};

  // Body bytes are written in pieces of `write_size` with `write_delay` before each piece
  // after the first: a slow server.
  size_t write_size = 64 * 1024;
  std::chrono::milliseconds write_delay{0};
};

// A real HTTP/1.1 server on 127.0.0.1 with an ephemeral port, for tests. It records every
// request as received and answers with the reply the handler picks for it. Each connection
// runs on its own thread; keep-alive is honoured. Optional TLS uses a throw-away CA and a
// server certificate (for 127.0.0.1 and localhost) made at start; ca_file() names the CA's
// PEM file, which no system store trusts. The Windows test support has no TLS: there an
// HTTPS server is never ok().
//
// Everything is bounded in time: idle connections are dropped after 30 seconds, holds end
// after their limit, and the destructor stops accepting, wakes every connection and joins
// every thread.
class RecordingHttpServer {
 public:
  using Handler = std::function<ScriptedReply(const RecordedRequest&)>;

  enum class Mode { kHttp, kHttps };

  explicit RecordingHttpServer(Mode mode = Mode::kHttp);
  ~RecordingHttpServer();
  RecordingHttpServer(const RecordingHttpServer&) = delete;
  RecordingHttpServer& operator=(const RecordingHttpServer&) = delete;

  // False when the socket, thread or TLS set-up failed (tests then fail at once).
  bool ok() const { return ok_; }
  uint16_t port() const { return port_; }
  // "http://127.0.0.1:PORT" (or https), with `path` appended.
  std::string Url(const std::string& path = "/") const;
  // The CA certificate that signed the server certificate (HTTPS only).
  const std::string& ca_file() const { return ca_file_; }

  // Called on a connection thread for every request; may run on several threads at once.
  // The default answers 200 with an empty body.
  void SetHandler(Handler handler);

  // Ends every hold now and lets later holds pass without waiting.
  void ReleaseHolds();

  std::vector<RecordedRequest> requests() const;
  size_t request_count() const;
  // Waits until at least `count` requests are recorded; false on time-out.
  bool WaitForRequests(size_t count, std::chrono::milliseconds limit) const;
  // Waits until at least `count` replies are being held; false on time-out.
  bool WaitForHolds(size_t count, std::chrono::milliseconds limit) const;
  // Connections accepted so far.
  int connection_count() const;

 private:
  class Connection;

  // Reads one request; false when the peer closed or sent something that is not HTTP.
  static bool ReadRequest(Connection& conn, RecordedRequest& request);
  bool SetUpTls();
  void AcceptLoop();
  void ServeConnection(SocketHandle socket, int index);
  bool SendReply(Connection& conn, const RecordedRequest& request, const ScriptedReply& reply);
  // True when the hold ended by release or limit, false when the server stops.
  bool Hold(const ScriptedReply& reply);

  const Mode mode_;
  bool ok_ = false;
  SocketHandle listen_socket_ = kNoSocket;
  uint16_t port_ = 0;
  ScopedTempDir cert_dir_;
  std::string ca_file_;
  std::unique_ptr<TlsServerContext> tls_;  // null for plain HTTP

  std::atomic<bool> stopping_{false};
  std::thread accept_thread_;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  Handler handler_;                            // guarded by mutex_
  std::vector<RecordedRequest> requests_;      // guarded by mutex_
  std::set<SocketHandle> open_sockets_;        // guarded by mutex_; shut down on stop
  std::list<std::thread> connection_threads_;  // guarded by mutex_
  int connections_ = 0;                        // guarded by mutex_
  size_t holding_ = 0;                         // guarded by mutex_
  bool released_ = false;                      // guarded by mutex_
};

}  // namespace quarn::test

#endif  // TESTING_RECORDING_HTTP_SERVER_H_
