/*
 * Serves HTTP/1.1 on the loopback address for tests, plain or over TLS, recording the requests it
 * can read in full and answering them with scripted replies. One thread accepts connections and
 * gives each its own thread, which repeats ReadRequest, recording, handler and SendReply until the
 * client, the reply or shutdown ends it. mutex_ guards the request list, handler, counters and
 * open sockets, while changed_ wakes whoever waits for a request, a hold, a release or the stop.
 * Shutdown depends on order: stop flag, accept thread, sockets, connection threads.
 */
#include "testing/recording_http_server.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>

#include "testing/tls_server.h"

namespace quarn::test {

namespace {

// Counted afresh in each Fill call, so it limits silence between reads and not the duration of a
// whole request.
constexpr auto kIdleLimit = std::chrono::seconds(30);
// 1 MiB, applied both to buffered data that still lacks a CRLF and to the request head collected
// so far.
constexpr size_t kMaxHeadBytes = 1 << 20;

// The four-iterator std::equal returns false for different lengths. The casts matter because
// std::tolower is undefined for negative char values.
bool EqualsIgnoreCase(const std::string& a, const std::string& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

// Unlisted codes get a filler word, so the status line keeps its three parts.
std::string ReasonFor(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 204:
      return "No Content";
    case 206:
      return "Partial Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 416:
      return "Range Not Satisfiable";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

}  // namespace

// --- RecordedRequest ---------------------------------------------------------------------

std::string RecordedRequest::Header(const std::string& name) const {
  // The first match wins when a header is repeated.
  for (const auto& [key, value] : headers) {
    if (EqualsIgnoreCase(key, name))
      return value;
  }
  // A missing header looks the same as an empty one here; HasHeader tells them apart.
  return {};
}

bool RecordedRequest::HasHeader(const std::string& name) const {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const auto& entry) { return EqualsIgnoreCase(entry.first, name); });
}

// --- Connection --------------------------------------------------------------------------

// One accepted socket, plain or TLS, with a read buffer. Used by one thread only.
class RecordingHttpServer::Connection {
 public:
  // Borrows the socket, the stream and the flag. ServeConnection keeps them alive longer than this
  // object and closes the socket itself.
  Connection(SocketHandle socket, TlsStream* tls, const std::atomic<bool>& stopping)
      : socket_(socket), tls_(tls), stopping_(stopping) {}
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Reads more bytes into the buffer; false at end of stream, error, stop or idle limit.
  bool Fill() {
    const auto deadline = std::chrono::steady_clock::now() + kIdleLimit;
    // Bytes the TLS stream has already taken off the socket would not make it readable again, so
    // pending data skips the wait.
    while (!(tls_ && tls_->HasPending())) {
      if (stopping_ || std::chrono::steady_clock::now() > deadline)
        return false;
      // Waits in short slices so that a stop is noticed within about 100 ms.
      const int ready = WaitReadable(socket_, std::chrono::milliseconds(100));
      if (ready < 0)
        return false;
      if (ready > 0)
        break;
    }
    char chunk[16384];
    const long got =
        tls_ ? tls_->Read(chunk, sizeof(chunk)) : ReceiveSome(socket_, chunk, sizeof(chunk));
    if (got <= 0)
      return false;
    buffer_.append(chunk, static_cast<size_t>(got));
    return true;
  }

  // Takes one CRLF-terminated line (CRLF included) off the buffer.
  bool TakeLine(std::string& line) {
    size_t end;
    // Searches from the start after each Fill, so a CR and LF that arrive in separate reads are
    // still found.
    while ((end = buffer_.find("\r\n")) == std::string::npos) {
      if (buffer_.size() > kMaxHeadBytes || !Fill())
        return false;
    }
    line = buffer_.substr(0, end + 2);
    buffer_.erase(0, end + 2);
    return true;
  }

  // Takes exactly `count` bytes off the buffer.
  bool TakeExact(size_t count, std::string& out) {
    while (buffer_.size() < count) {
      if (!Fill())
        return false;
    }
    // Bytes beyond `count` stay buffered, since one read may also bring the start of the next
    // chunk or request.
    out = buffer_.substr(0, count);
    buffer_.erase(0, count);
    return true;
  }

  // One call may send only part of the data, so the loop moves on by what was accepted. False
  // means the connection can no longer be used.
  bool WriteAll(const char* data, size_t size) {
    while (size > 0) {
      if (stopping_)
        return false;
      const long sent = tls_ ? tls_->Write(data, size) : SendSome(socket_, data, size);
      if (sent <= 0)
        return false;
      data += sent;
      size -= static_cast<size_t>(sent);
    }
    return true;
  }
  bool WriteAll(const std::string& text) { return WriteAll(text.data(), text.size()); }

 private:
  const SocketHandle socket_;
  // Null on a plain HTTP connection.
  TlsStream* const tls_;
  const std::atomic<bool>& stopping_;
  std::string buffer_;
};

// --- RecordingHttpServer -----------------------------------------------------------------

RecordingHttpServer::RecordingHttpServer(Mode mode) : mode_(mode) {
  // Installed before the early returns, so requests that arrive before SetHandler get a default
  // reply.
  handler_ = [](const RecordedRequest&) { return ScriptedReply{}; };
  // A client that goes away mid-reply must not end the test process.
  if (!InitSockets())
    return;

  // TLS is set up before the accept thread starts, because connection threads read tls_ without
  // the lock.
  if (mode_ == Mode::kHttps && !SetUpTls())
    return;

  listen_socket_ = BindLoopback(64, &port_);
  if (listen_socket_ == kNoSocket)
    return;
  accept_thread_ = std::thread(&RecordingHttpServer::AcceptLoop, this);
  // Reached only when each step above succeeded.
  ok_ = true;
}

RecordingHttpServer::~RecordingHttpServer() {
  {
    // Changed under the mutex, so that a waiter between its check and its sleep cannot miss the
    // notification.
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    released_ = true;
  }
  changed_.notify_all();
  // Joined before the lists are read: afterwards no new socket or connection thread can appear.
  if (accept_thread_.joinable())
    accept_thread_.join();
  std::list<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Wakes reads and writes that block; each thread closes its own socket afterwards.
    for (SocketHandle socket : open_sockets_)
      ShutdownSocket(socket);
    // Moved out so the joins run without the lock. Each connection thread takes mutex_ to close
    // its socket, and joining while holding it would deadlock.
    threads.swap(connection_threads_);
  }
  for (std::thread& thread : threads)
    thread.join();
  CloseSocket(listen_socket_);
}

std::string RecordingHttpServer::Url(const std::string& path) const {
  return std::string(mode_ == Mode::kHttps ? "https" : "http") +
         "://127.0.0.1:" + std::to_string(port_) + path;
}

// Each request copies the handler, so a replacement counts from the next request and leaves one
// being answered alone.
void RecordingHttpServer::SetHandler(Handler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  handler_ = std::move(handler);
}

void RecordingHttpServer::ReleaseHolds() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Stays set, so later holds return at once as well.
    released_ = true;
  }
  changed_.notify_all();
}

std::vector<RecordedRequest> RecordingHttpServer::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

size_t RecordingHttpServer::request_count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_.size();
}

// Counts from the server's start, not from this call. A request counts before its handler runs, so
// its reply may still be outstanding. False when the limit passes first.
bool RecordingHttpServer::WaitForRequests(size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return requests_.size() >= count; });
}

// Counts the replies held at this moment; the number falls again as holds end.
bool RecordingHttpServer::WaitForHolds(size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return holding_ >= count; });
}

int RecordingHttpServer::connection_count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return connections_;
}

bool RecordingHttpServer::SetUpTls() {
  if (cert_dir_.path().empty())
    return false;
  ca_file_ = cert_dir_.Append("ca.pem");
  tls_ = TlsServerContext::Create(ca_file_);
  return tls_ != nullptr;
}

void RecordingHttpServer::AcceptLoop() {
  while (!stopping_) {
    // The short wait lets the loop see stopping_ even when no client connects.
    if (WaitReadable(listen_socket_, std::chrono::milliseconds(50)) <= 0)
      continue;
    // Bounds the TLS handshake and writes to a client that stopped reading.
    const SocketHandle socket = AcceptConnection(listen_socket_, std::chrono::seconds(30));
    if (socket == kNoSocket)
      continue;
    std::lock_guard<std::mutex> lock(mutex_);
    // Checked again under the lock: a stop may have come during the accept, and the destructor
    // must find every registered socket.
    if (stopping_) {
      CloseSocket(socket);
      break;
    }
    open_sockets_.insert(socket);
    // Numbered from 0 in order of acceptance, so tests can tell whether two requests shared a
    // connection.
    const int index = connections_++;
    connection_threads_.emplace_back(&RecordingHttpServer::ServeConnection, this, socket, index);
  }
}

void RecordingHttpServer::ServeConnection(SocketHandle socket, int index) {
  std::unique_ptr<TlsStream> tls;
  // e.g. a client that refuses the certificate
  const bool usable = !tls_ || (tls = tls_->Accept(socket)) != nullptr;
  {
    // This scope ends the Connection before the TLS stream it points to is reset.
    Connection conn(socket, tls.get(), stopping_);
    while (usable && !stopping_) {
      RecordedRequest request;
      request.connection = index;
      if (!ReadRequest(conn, request))
        break;
      Handler handler;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        // Recorded before the handler runs, so a handler that asks for request_count() on the
        // first request gets 1. The handler is copied and called without the lock, which makes
        // such calls possible without a deadlock.
        requests_.push_back(request);
        handler = handler_;
      }
      changed_.notify_all();
      const ScriptedReply reply = handler(request);
      if (!SendReply(conn, request, reply))
        break;
    }
  }
  tls.reset();
  std::lock_guard<std::mutex> lock(mutex_);
  // Removed and closed under one lock, so the destructor cannot shut down a handle that has been
  // closed and perhaps reused.
  open_sockets_.erase(socket);
  CloseSocket(socket);
}

// Waits for ReleaseHolds, the stop or hold_limit. Reaching the limit also returns true, so the
// reply goes on; only a stop gives false.
bool RecordingHttpServer::Hold(const ScriptedReply& reply) {
  std::unique_lock<std::mutex> lock(mutex_);
  ++holding_;
  changed_.notify_all();
  changed_.wait_for(lock, reply.hold_limit, [&] { return released_ || stopping_.load(); });
  --holding_;
  return !stopping_;
}

bool RecordingHttpServer::SendReply(Connection& conn,
                                    const RecordedRequest& request,
                                    const ScriptedReply& reply) {
  if (reply.hold_before_reply && !Hold(reply))
    return false;
  // Raw bytes go out as they are, with no generated head, and the connection ends after them.
  if (reply.raw) {
    conn.WriteAll(*reply.raw);
    return false;
  }

  // HTTP allows no body in these replies, so a scripted body is not sent, though its length may
  // still be announced.
  const bool bodyless = request.method == "HEAD" || reply.status == 204 || reply.status == 304 ||
                        (reply.status >= 100 && reply.status < 200);
  // With a false length the client cannot tell where the next reply starts, so the connection must
  // close. For 4 bytes announced as 10, it waits for 6 more and meets the end of the stream.
  const bool length_differs =
      reply.content_length && *reply.content_length != reply.body.size() && !bodyless;
  const bool closing = reply.close_connection || reply.close_delimited ||
                       reply.close_after_body_bytes.has_value() || length_differs;

  std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " +
                     (reply.reason.empty() ? ReasonFor(reply.status) : reply.reason) + "\r\n";
  for (const auto& [name, value] : reply.headers)
    head += name + ": " + value + "\r\n";
  // close_delimited overrides chunked: neither framing header is sent, and the end of the
  // connection marks the end of the body.
  if (reply.chunked && !reply.close_delimited) {
    head += "Transfer-Encoding: chunked\r\n";
  } else if (!reply.close_delimited) {
    head += "Content-Length: " + std::to_string(reply.content_length.value_or(reply.body.size())) +
            "\r\n";
  }
  if (closing)
    head += "Connection: close\r\n";
  head += "\r\n";
  if (!conn.WriteAll(head))
    return false;
  if (bodyless)
    return !closing;

  const size_t total =
      std::min(reply.body.size(), reply.close_after_body_bytes.value_or(reply.body.size()));
  // At least 1, because a piece of 0 bytes would never advance the loop.
  const size_t piece_size = std::max<size_t>(reply.write_size, 1);
  const bool chunked = reply.chunked && !reply.close_delimited;
  bool held = false;
  size_t sent = 0;
  while (sent < total) {
    // A value of 0 holds after the head and before the first body byte.
    if (reply.hold_after_body_bytes && !held && sent >= *reply.hold_after_body_bytes) {
      held = true;
      if (!Hold(reply))
        return false;
    }
    if (sent > 0 && reply.write_delay.count() > 0) {
      std::unique_lock<std::mutex> lock(mutex_);
      // Waits on changed_ instead of sleeping, so that shutdown cuts the delay short.
      if (changed_.wait_for(lock, reply.write_delay, [&] { return stopping_.load(); }))
        return false;
    }
    size_t piece = std::min(piece_size, total - sent);
    // Ends a piece exactly at the hold point. With 10 bytes, write_size 4 and a hold after 5, the
    // pieces are 4 and 1, then the hold, then 4 and 1.
    if (reply.hold_after_body_bytes && !held && *reply.hold_after_body_bytes > sent)
      piece = std::min(piece, *reply.hold_after_body_bytes - sent);
    if (chunked) {
      char size_line[32];
      // Chunk sizes are hexadecimal without a prefix: 255 bytes give "ff".
      char* const digits_end = std::to_chars(size_line, size_line + 16, piece, 16).ptr;
      if (!conn.WriteAll(std::string(size_line, digits_end) + "\r\n"))
        return false;
    }
    if (!conn.WriteAll(reply.body.data() + sent, piece))
      return false;
    if (chunked && !conn.WriteAll("\r\n"))
      return false;
    sent += piece;
  }
  // Catches a hold point at the very end of the body, which the loop leaves before checking. For
  // chunked replies this comes before the final chunk.
  if (reply.hold_after_body_bytes && !held && sent >= *reply.hold_after_body_bytes &&
      !Hold(reply)) {
    return false;
  }
  // Left out when the body was cut short, so the client sees an incomplete reply and not a shorter
  // valid one.
  if (chunked && total == reply.body.size() && !conn.WriteAll("0\r\n\r\n"))
    return false;
  return !closing;
}

// False ends the connection without recording the request. `raw` collects the bytes as received,
// framing included, while `body` gets only the payload.
bool RecordingHttpServer::ReadRequest(Connection& conn, RecordedRequest& request) {
  std::string line;
  // Tolerate blank lines between requests, as servers do.
  do {
    if (!conn.TakeLine(line))
      return false;
  } while (line == "\r\n");
  request.raw = line;
  const std::string request_line = line.substr(0, line.size() - 2);
  const size_t first_space = request_line.find(' ');
  const size_t last_space = request_line.rfind(' ');
  // Splits at the first and last space, so "GET /a b HTTP/1.1" yields the target "/a b". Fewer
  // than two spaces is rejected.
  if (first_space == std::string::npos || last_space == first_space)
    return false;
  request.method = request_line.substr(0, first_space);
  request.target = request_line.substr(first_space + 1, last_space - first_space - 1);
  request.version = request_line.substr(last_space + 1);

  while (true) {
    if (!conn.TakeLine(line) || request.raw.size() > kMaxHeadBytes)
      return false;
    request.raw += line;
    if (line == "\r\n")
      break;
    std::string header_line = line.substr(0, line.size() - 2);
    const size_t colon = header_line.find(':');
    // Without a colon the whole line becomes the name and the value stays empty.
    std::string name = header_line.substr(0, colon);
    std::string value;
    if (colon != std::string::npos) {
      value = header_line.substr(colon + 1);
      value.erase(0, value.find_first_not_of(" \t"));
    }
    request.header_lines.push_back(std::move(header_line));
    request.headers.emplace_back(std::move(name), std::move(value));
  }

  // Answered before the body is read, since the client may be waiting for this before sending it.
  if (EqualsIgnoreCase(request.Header("Expect"), "100-continue") &&
      !conn.WriteAll("HTTP/1.1 100 Continue\r\n\r\n")) {
    return false;
  }

  std::string data;
  if (request.Header("Transfer-Encoding").find("chunked") != std::string::npos) {
    while (true) {
      if (!conn.TakeLine(line))
        return false;
      request.raw += line;
      char* end = nullptr;
      // Parsing stops at the first character that is no hex digit, so "1a;x=y" gives 26 and the
      // extension is ignored.
      const unsigned long long size = strtoull(line.c_str(), &end, 16);
      if (end == line.c_str())
        return false;
      if (size == 0) {
        // Trailer lines up to the blank line.
        do {
          if (!conn.TakeLine(line))
            return false;
          request.raw += line;
        } while (line != "\r\n");
        return true;
      }
      // Refuses a chunk above 4 GiB before trying to buffer it.
      if (size > (1ull << 32) || !conn.TakeExact(static_cast<size_t>(size), data))
        return false;
      request.raw += data;
      request.body += data;
      // Takes the CRLF that follows the chunk data; it goes into `raw` but not into `body`.
      if (!conn.TakeLine(line))
        return false;
      request.raw += line;
    }
  }
  // Looked at only without chunked encoding. With neither header the body is empty and the request
  // is complete.
  const std::string length_text = request.Header("Content-Length");
  if (!length_text.empty()) {
    char* end = nullptr;
    const unsigned long long length = strtoull(length_text.c_str(), &end, 10);
    // A value that is no number announces no body; the request is still recorded.
    if (end == length_text.c_str())
      return true;
    if (length > (1ull << 32))
      return false;
    if (!conn.TakeExact(static_cast<size_t>(length), data))
      return false;
    request.raw += data;
    request.body = data;
  }
  return true;
}

}  // namespace quarn::test
