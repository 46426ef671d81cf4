/*
 * Gives tests loopback TCP through Winsock, behind the same SocketHandle functions as on POSIX.
 * AsSocket and AsHandle translate between SOCKET and SocketHandle at the edges, with
 * INVALID_SOCKET becoming kNoSocket. BindLoopback and ConnectLoopback start Winsock themselves
 * through InitSockets, and the functions that take a handle rely on that having happened. Accepted
 * and connected sockets get I/O timeouts.
 */
#include "testing/loopback_socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <climits>

namespace quarn::test {

namespace {

sockaddr_in LoopbackAddress(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

SOCKET AsSocket(SocketHandle socket) {
  return static_cast<SOCKET>(socket);
}

SocketHandle AsHandle(SOCKET socket) {
  return socket == INVALID_SOCKET ? kNoSocket : static_cast<SocketHandle>(socket);
}

// Not inherited: a child started by a test must not keep a server's connection open.
SOCKET NewTcpSocket() {
  return WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                    WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
}

// Winsock takes these timeouts as a DWORD of milliseconds, not as a timeval: 5 seconds becomes
// 5000. Zero means no timeout.
void SetIoLimit(SOCKET socket, std::chrono::seconds io_limit) {
  const DWORD limit = static_cast<DWORD>(io_limit.count() * 1000);
  setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&limit), sizeof(limit));
  setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&limit), sizeof(limit));
}

// Winsock lengths are int. A larger request is cut to INT_MAX, which the caller sees as an
// ordinary partial transfer.
int ClampedSize(size_t size) {
  return size > INT_MAX ? INT_MAX : static_cast<int>(size);
}

}  // namespace

// The static's initializer runs once even when several threads call at the same time, and its
// result is kept: after a failed WSAStartup, later calls return false as well.
bool InitSockets() {
  // Started once for the process and never cleaned up: servers may outlive any caller.
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

SocketHandle BindLoopback(int backlog, uint16_t* port) {
  if (!InitSockets())
    return kNoSocket;
  const SOCKET socket = NewTcpSocket();
  if (socket == INVALID_SOCKET)
    return kNoSocket;
  // Windows lets SO_REUSEADDR take a port another socket uses; exclusive use is what a test
  // server wants.
  const BOOL one = TRUE;
  setsockopt(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&one),
             sizeof(one));
  // Port 0 asks the system for a free port; getsockname then overwrites address with the one
  // chosen.
  sockaddr_in address = LoopbackAddress(0);
  int length = sizeof(address);
  if (bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      (backlog > 0 && listen(socket, backlog) != 0) ||
      getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    closesocket(socket);
    return kNoSocket;
  }
  *port = ntohs(address.sin_port);
  return AsHandle(socket);
}

SocketHandle AcceptConnection(SocketHandle listener, std::chrono::seconds io_limit) {
  const SOCKET socket = accept(AsSocket(listener), nullptr, nullptr);
  if (socket == INVALID_SOCKET)
    return kNoSocket;
  // accept() copies the listener's attributes, but not its handle flags.
  SetHandleInformation(reinterpret_cast<HANDLE>(socket), HANDLE_FLAG_INHERIT, 0);
  const BOOL one = TRUE;
  setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof(one));
  SetIoLimit(socket, io_limit);
  return AsHandle(socket);
}

SocketHandle ConnectLoopback(uint16_t port, std::chrono::seconds io_limit) {
  if (!InitSockets())
    return kNoSocket;
  const SOCKET socket = NewTcpSocket();
  if (socket == INVALID_SOCKET)
    return kNoSocket;
  SetIoLimit(socket, io_limit);
  sockaddr_in address = LoopbackAddress(port);
  if (connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    closesocket(socket);
    return kNoSocket;
  }
  return AsHandle(socket);
}

int WaitReadable(SocketHandle socket, std::chrono::milliseconds limit) {
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(AsSocket(socket), &readable);
  // select overwrites the sets it is given, so the copy is taken before the call. A socket
  // reported only in this set ends the wait too and counts as 1.
  fd_set failed = readable;
  // The limit is split because tv_usec holds only the part below a second: 1500 ms becomes 1 s and
  // 500000 us.
  timeval wait{static_cast<long>(limit.count() / 1000),
               static_cast<long>((limit.count() % 1000) * 1000)};
  // Winsock ignores the first argument, so no highest descriptor is worked out.
  const int ready = select(0, &readable, nullptr, &failed, &wait);
  if (ready == SOCKET_ERROR)
    return -1;
  return ready > 0 ? 1 : 0;
}

long ReceiveSome(SocketHandle socket, char* buffer, size_t size) {
  const int got = recv(AsSocket(socket), buffer, ClampedSize(size), 0);
  return got == SOCKET_ERROR ? -1 : got;
}

long SendSome(SocketHandle socket, const char* data, size_t size) {
  const int sent = send(AsSocket(socket), data, ClampedSize(size), 0);
  return sent == SOCKET_ERROR ? -1 : sent;
}

// Ends both directions but keeps the handle, so CloseSocket is still needed afterwards.
void ShutdownSocket(SocketHandle socket) {
  shutdown(AsSocket(socket), SD_BOTH);
}

void CloseSocket(SocketHandle socket) {
  if (socket != kNoSocket)
    closesocket(AsSocket(socket));
}

}  // namespace quarn::test
