#ifndef TESTING_TLS_SERVER_H_
#define TESTING_TLS_SERVER_H_

#include <cstddef>
#include <memory>
#include <string>

#include "testing/loopback_socket.h"

namespace quarn::test {

// The server side of one TLS connection over an accepted socket. Used by one thread only.
class TlsStream {
 public:
  virtual ~TlsStream() = default;
  // True when decrypted bytes wait in the stream, so Read does not block.
  virtual bool HasPending() = 0;
  // As ReceiveSome and SendSome, on the decrypted stream.
  virtual long Read(char* buffer, size_t size) = 0;
  virtual long Write(const char* data, size_t size) = 0;
};

// TLS for RecordingHttpServer: a throw-away CA and a server certificate for 127.0.0.1 and
// localhost, made when the context is created.
class TlsServerContext {
 public:
  // Writes the CA certificate (PEM) to `ca_file`. Null when the set-up failed or the
  // platform's test support has no TLS server (Windows: HTTPS tests are POSIX-only).
  static std::unique_ptr<TlsServerContext> Create(const std::string& ca_file);
  virtual ~TlsServerContext() = default;

  // Runs the handshake on `socket`; null when it failed (e.g. a client that refused the
  // certificate). The socket stays the caller's.
  virtual std::unique_ptr<TlsStream> Accept(SocketHandle socket) = 0;
};

}  // namespace quarn::test

#endif  // TESTING_TLS_SERVER_H_
