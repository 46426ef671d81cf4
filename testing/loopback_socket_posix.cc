/*
 * Loopback TCP for tests on POSIX, with plain descriptors passed around as SocketHandle and
 * kNoSocket standing for failure. A server goes through BindLoopback with a positive backlog and
 * then AcceptConnection; a client calls ConnectLoopback with the port that BindLoopback reported.
 * Connected sockets on both sides get send and receive timeouts, so a silent peer ends in an error
 * and not in a hung test. The caller owns the handles it gets and ends them with CloseSocket.
 */
#include "testing/loopback_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>

namespace quarn::test {

namespace {

sockaddr_in LoopbackAddress(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

// To the kernel a zero limit means no timeout, so calls would then block without end.
void SetIoLimit(int fd, std::chrono::seconds io_limit) {
  timeval limit{static_cast<time_t>(io_limit.count()), 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
}

}  // namespace

bool InitSockets() {
  // TLS writes cannot pass MSG_NOSIGNAL.
  signal(SIGPIPE, SIG_IGN);
  return true;
}

// Port 0 lets the kernel choose a free port, which getsockname reads back. With backlog 0 the port
// is only held: nothing listens, so a connect to it is refused.
SocketHandle BindLoopback(int backlog, uint16_t* port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return kNoSocket;
  if (backlog > 0) {
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  }
  sockaddr_in address = LoopbackAddress(0);
  socklen_t length = sizeof(address);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      (backlog > 0 && listen(fd, backlog) != 0) ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(fd);
    return kNoSocket;
  }
  *port = ntohs(address.sin_port);
  return fd;
}

SocketHandle AcceptConnection(SocketHandle listener, std::chrono::seconds io_limit) {
  const int fd = accept4(static_cast<int>(listener), nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0)
    return kNoSocket;
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  SetIoLimit(fd, io_limit);
  return fd;
}

SocketHandle ConnectLoopback(uint16_t port, std::chrono::seconds io_limit) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return kNoSocket;
  SetIoLimit(fd, io_limit);
  sockaddr_in address = LoopbackAddress(port);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    close(fd);
    return kNoSocket;
  }
  return fd;
}

// Returns 1 also when the peer closed or the socket failed, since poll reports those unasked. A
// signal gives 0, so 0 can come before the limit has passed.
int WaitReadable(SocketHandle socket, std::chrono::milliseconds limit) {
  pollfd pfd{static_cast<int>(socket), POLLIN, 0};
  const int ready = poll(&pfd, 1, static_cast<int>(limit.count()));
  if (ready < 0)
    return errno == EINTR ? 0 : -1;
  return ready > 0 ? 1 : 0;
}

// 0 means the peer closed its side (for a nonzero size); a timeout comes back as -1, because only
// EINTR is retried.
long ReceiveSome(SocketHandle socket, char* buffer, size_t size) {
  ssize_t got;
  do {
    got = recv(static_cast<int>(socket), buffer, size, 0);
  } while (got < 0 && errno == EINTR);
  return got;
}

long SendSome(SocketHandle socket, const char* data, size_t size) {
  ssize_t sent;
  do {
    sent = send(static_cast<int>(socket), data, size, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  return sent;
}

void ShutdownSocket(SocketHandle socket) {
  shutdown(static_cast<int>(socket), SHUT_RDWR);
}

void CloseSocket(SocketHandle socket) {
  if (socket != kNoSocket)
    close(static_cast<int>(socket));
}

}  // namespace quarn::test
