#include "testing/recording_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <strings.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quarn::test {

namespace {

constexpr auto kIdleLimit = std::chrono::seconds(30);
constexpr size_t kMaxHeadBytes = 1 << 20;

bool EqualsIgnoreCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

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

// --- Throw-away certificates -------------------------------------------------------------

struct PkeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct X509Deleter {
  void operator()(X509* cert) const { X509_free(cert); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyDeleter>;
using X509Ptr = std::unique_ptr<X509, X509Deleter>;

bool AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext)
    return false;
  const bool added = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return added;
}

// A certificate for `key` named `common_name`, signed by `issuer_key` (self-signed when
// `issuer` is null). A CA certificate when `ca` is true, else a server certificate for
// 127.0.0.1 and localhost.
X509Ptr MakeCertificate(EVP_PKEY* key,
                        const char* common_name,
                        X509* issuer,
                        EVP_PKEY* issuer_key,
                        bool ca) {
  X509Ptr cert(X509_new());
  if (!cert)
    return nullptr;
  unsigned char serial_bytes[8];
  if (RAND_bytes(serial_bytes, sizeof(serial_bytes)) != 1)
    return nullptr;
  serial_bytes[0] &= 0x7f;
  uint64_t serial = 0;
  for (unsigned char byte : serial_bytes)
    serial = (serial << 8) | byte;
  X509_name_st* name = X509_get_subject_name(cert.get());
  if (X509_set_version(cert.get(), 2) != 1 ||
      ASN1_INTEGER_set_uint64(X509_get_serialNumber(cert.get()), serial) != 1 ||
      !X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) ||
      !X509_gmtime_adj(X509_getm_notAfter(cert.get()), 2 * 24 * 3600) ||
      X509_set_pubkey(cert.get(), key) != 1 ||
      X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                 reinterpret_cast<const unsigned char*>(common_name), -1, -1,
                                 0) != 1 ||
      X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name) != 1) {
    return nullptr;
  }
  X509* signer = issuer ? issuer : cert.get();
  bool ext_ok = AddExtension(cert.get(), signer, NID_subject_key_identifier, "hash") &&
                AddExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
  if (ca) {
    ext_ok = ext_ok &&
             AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE") &&
             AddExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    ext_ok = ext_ok && AddExtension(cert.get(), signer, NID_basic_constraints, "CA:FALSE") &&
             AddExtension(cert.get(), signer, NID_key_usage,
                          "critical,digitalSignature,keyEncipherment") &&
             AddExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth") &&
             AddExtension(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  }
  if (!ext_ok || X509_sign(cert.get(), issuer_key, EVP_sha256()) == 0)
    return nullptr;
  return cert;
}

}  // namespace

// --- RecordedRequest ---------------------------------------------------------------------

std::string RecordedRequest::Header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (EqualsIgnoreCase(key, name))
      return value;
  }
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
  Connection(int fd, SSL* ssl, const std::atomic<bool>& stopping)
      : fd_(fd), ssl_(ssl), stopping_(stopping) {}
  ~Connection() {
    if (ssl_) {
      SSL_shutdown(ssl_);
      SSL_free(ssl_);
    }
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Reads more bytes into the buffer; false at end of stream, error, stop or idle limit.
  bool Fill() {
    const auto deadline = std::chrono::steady_clock::now() + kIdleLimit;
    while (!(ssl_ && SSL_pending(ssl_) > 0)) {
      if (stopping_ || std::chrono::steady_clock::now() > deadline)
        return false;
      pollfd pfd{fd_, POLLIN, 0};
      const int ready = poll(&pfd, 1, 100);
      if (ready < 0 && errno != EINTR)
        return false;
      if (ready > 0)
        break;
    }
    char chunk[16384];
    ssize_t got;
    if (ssl_) {
      got = SSL_read(ssl_, chunk, sizeof(chunk));
    } else {
      do {
        got = recv(fd_, chunk, sizeof(chunk), 0);
      } while (got < 0 && errno == EINTR);
    }
    if (got <= 0)
      return false;
    buffer_.append(chunk, static_cast<size_t>(got));
    return true;
  }

  // Takes one CRLF-terminated line (CRLF included) off the buffer.
  bool TakeLine(std::string& line) {
    size_t end;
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
    out = buffer_.substr(0, count);
    buffer_.erase(0, count);
    return true;
  }

  bool WriteAll(const char* data, size_t size) {
    while (size > 0) {
      if (stopping_)
        return false;
      ssize_t sent;
      if (ssl_) {
        sent = SSL_write(ssl_, data, static_cast<int>(std::min<size_t>(size, 1 << 20)));
      } else {
        sent = send(fd_, data, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
          continue;
      }
      if (sent <= 0)
        return false;
      data += sent;
      size -= static_cast<size_t>(sent);
    }
    return true;
  }
  bool WriteAll(const std::string& text) { return WriteAll(text.data(), text.size()); }

 private:
  const int fd_;
  SSL* const ssl_;
  const std::atomic<bool>& stopping_;
  std::string buffer_;
};

// --- RecordingHttpServer -----------------------------------------------------------------

RecordingHttpServer::RecordingHttpServer(Mode mode) : mode_(mode) {
  // A client that goes away mid-reply must not kill the test process; TLS writes have no
  // MSG_NOSIGNAL.
  signal(SIGPIPE, SIG_IGN);
  handler_ = [](const RecordedRequest&) { return ScriptedReply{}; };

  if (mode_ == Mode::kHttps && !SetUpTls())
    return;

  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0)
    return;
  const int one = 1;
  setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof(addr);
  if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
      listen(listen_fd_, 64) != 0 ||
      getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    return;
  }
  port_ = ntohs(addr.sin_port);
  accept_thread_ = std::thread(&RecordingHttpServer::AcceptLoop, this);
  ok_ = true;
}

RecordingHttpServer::~RecordingHttpServer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    released_ = true;
  }
  changed_.notify_all();
  if (accept_thread_.joinable())
    accept_thread_.join();
  std::list<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Wakes reads and writes that block; each thread closes its own fd afterwards.
    for (int fd : open_fds_)
      shutdown(fd, SHUT_RDWR);
    threads.swap(connection_threads_);
  }
  for (std::thread& thread : threads)
    thread.join();
  if (listen_fd_ >= 0)
    close(listen_fd_);
  SSL_CTX_free(static_cast<SSL_CTX*>(ssl_ctx_));
}

std::string RecordingHttpServer::Url(const std::string& path) const {
  return std::string(mode_ == Mode::kHttps ? "https" : "http") +
         "://127.0.0.1:" + std::to_string(port_) + path;
}

void RecordingHttpServer::SetHandler(Handler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  handler_ = std::move(handler);
}

void RecordingHttpServer::ReleaseHolds() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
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

bool RecordingHttpServer::WaitForRequests(size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return requests_.size() >= count; });
}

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
  PkeyPtr ca_key(EVP_EC_gen("P-256"));
  PkeyPtr server_key(EVP_EC_gen("P-256"));
  if (!ca_key || !server_key)
    return false;
  X509Ptr ca_cert = MakeCertificate(ca_key.get(), "Quarn Test CA", nullptr, ca_key.get(), true);
  if (!ca_cert)
    return false;
  X509Ptr server_cert =
      MakeCertificate(server_key.get(), "127.0.0.1", ca_cert.get(), ca_key.get(), false);
  if (!server_cert)
    return false;

  ca_file_ = cert_dir_.Append("ca.pem");
  FILE* out = fopen(ca_file_.c_str(), "w");
  if (!out)
    return false;
  const bool written = PEM_write_X509(out, ca_cert.get()) == 1;
  if (fclose(out) != 0 || !written)
    return false;

  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (!ctx)
    return false;
  ssl_ctx_ = ctx;
  return SSL_CTX_use_certificate(ctx, server_cert.get()) == 1 &&
         SSL_CTX_use_PrivateKey(ctx, server_key.get()) == 1 && SSL_CTX_check_private_key(ctx) == 1;
}

void RecordingHttpServer::AcceptLoop() {
  while (!stopping_) {
    pollfd pfd{listen_fd_, POLLIN, 0};
    if (poll(&pfd, 1, 50) <= 0)
      continue;
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
      continue;
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    // Bounds the TLS handshake and writes to a client that stopped reading.
    timeval limit{30, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) {
      close(fd);
      break;
    }
    open_fds_.insert(fd);
    const int index = connections_++;
    connection_threads_.emplace_back(&RecordingHttpServer::ServeConnection, this, fd, index);
  }
}

void RecordingHttpServer::ServeConnection(int fd, int index) {
  SSL* ssl = nullptr;
  bool usable = true;
  if (ssl_ctx_) {
    ssl = SSL_new(static_cast<SSL_CTX*>(ssl_ctx_));
    if (!ssl || SSL_set_fd(ssl, fd) != 1 || SSL_accept(ssl) != 1) {
      usable = false;  // e.g. a client that refuses the certificate
      ERR_clear_error();
    }
  }
  {
    Connection conn(fd, usable ? ssl : nullptr, stopping_);
    if (!usable)
      SSL_free(ssl);
    while (usable && !stopping_) {
      RecordedRequest request;
      request.connection = index;
      if (!ReadRequest(conn, request))
        break;
      Handler handler;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(request);
        handler = handler_;
      }
      changed_.notify_all();
      const ScriptedReply reply = handler(request);
      if (!SendReply(conn, request, reply))
        break;
    }
  }
  std::lock_guard<std::mutex> lock(mutex_);
  open_fds_.erase(fd);
  close(fd);
}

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
  if (reply.raw) {
    conn.WriteAll(*reply.raw);
    return false;
  }

  const bool bodyless = request.method == "HEAD" || reply.status == 204 || reply.status == 304 ||
                        (reply.status >= 100 && reply.status < 200);
  const bool length_differs =
      reply.content_length && *reply.content_length != reply.body.size() && !bodyless;
  const bool closing = reply.close_connection || reply.close_delimited ||
                       reply.close_after_body_bytes.has_value() || length_differs;

  std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " +
                     (reply.reason.empty() ? ReasonFor(reply.status) : reply.reason) + "\r\n";
  for (const auto& [name, value] : reply.headers)
    head += name + ": " + value + "\r\n";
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
  const size_t piece_size = std::max<size_t>(reply.write_size, 1);
  const bool chunked = reply.chunked && !reply.close_delimited;
  bool held = false;
  size_t sent = 0;
  while (sent < total) {
    if (reply.hold_after_body_bytes && !held && sent >= *reply.hold_after_body_bytes) {
      held = true;
      if (!Hold(reply))
        return false;
    }
    if (sent > 0 && reply.write_delay.count() > 0) {
      std::unique_lock<std::mutex> lock(mutex_);
      if (changed_.wait_for(lock, reply.write_delay, [&] { return stopping_.load(); }))
        return false;
    }
    size_t piece = std::min(piece_size, total - sent);
    if (reply.hold_after_body_bytes && !held && *reply.hold_after_body_bytes > sent)
      piece = std::min(piece, *reply.hold_after_body_bytes - sent);
    if (chunked) {
      char size_line[32];
      snprintf(size_line, sizeof(size_line), "%zx\r\n", piece);
      if (!conn.WriteAll(size_line))
        return false;
    }
    if (!conn.WriteAll(reply.body.data() + sent, piece))
      return false;
    if (chunked && !conn.WriteAll("\r\n"))
      return false;
    sent += piece;
  }
  if (reply.hold_after_body_bytes && !held && sent >= *reply.hold_after_body_bytes &&
      !Hold(reply)) {
    return false;
  }
  if (chunked && total == reply.body.size() && !conn.WriteAll("0\r\n\r\n"))
    return false;
  return !closing;
}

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
    std::string name = header_line.substr(0, colon);
    std::string value;
    if (colon != std::string::npos) {
      value = header_line.substr(colon + 1);
      value.erase(0, value.find_first_not_of(" \t"));
    }
    request.header_lines.push_back(std::move(header_line));
    request.headers.emplace_back(std::move(name), std::move(value));
  }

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
      if (size > (1ull << 32) || !conn.TakeExact(static_cast<size_t>(size), data))
        return false;
      request.raw += data;
      request.body += data;
      if (!conn.TakeLine(line))
        return false;
      request.raw += line;
    }
  }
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
