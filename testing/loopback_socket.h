#ifndef TESTING_LOOPBACK_SOCKET_H_
#define TESTING_LOOPBACK_SOCKET_H_

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace quarn::test {

// TCP sockets on 127.0.0.1 for the test servers, the same on every platform. A socket is a
// file descriptor on POSIX and a SOCKET on Windows; none of them is inherited by child
// processes.
using SocketHandle = intptr_t;
inline constexpr SocketHandle kNoSocket = -1;

// Makes sockets usable in this process (Winsock's start-up on Windows; on POSIX a peer that
// goes away mid-write must not end the process, so SIGPIPE is ignored). Cheap and safe to call
// from any thread, any number of times; false when sockets cannot be used at all.
bool InitSockets();

// A socket bound to 127.0.0.1 on an ephemeral port, which goes to `*port`. It listens with
// `backlog` when that is positive; with 0 it is bound only, so that connections are refused.
// kNoSocket on failure.
SocketHandle BindLoopback(int backlog, uint16_t* port);

// Accepts one connection (the listener should be readable); kNoSocket on failure. The
// connection has Nagle's delay off and send and receive time-outs of `io_limit`.
SocketHandle AcceptConnection(SocketHandle listener, std::chrono::seconds io_limit);

// Connects to 127.0.0.1:`port`, with send and receive time-outs of `io_limit`.
SocketHandle ConnectLoopback(uint16_t port, std::chrono::seconds io_limit);

// 1 when `socket` is readable (data, end of stream or error), 0 when `limit` passed first,
// -1 on error.
int WaitReadable(SocketHandle socket, std::chrono::milliseconds limit);

// Reads what is there, blocking until something is: the byte count, 0 at end of stream, -1 on
// error or time-out.
long ReceiveSome(SocketHandle socket, char* buffer, size_t size);
// Writes part of `data`, blocking while nothing can be written: the byte count, -1 on error or
// time-out (never a signal).
long SendSome(SocketHandle socket, const char* data, size_t size);

// Ends both directions, which wakes any thread blocked on the socket.
void ShutdownSocket(SocketHandle socket);
void CloseSocket(SocketHandle socket);

}  // namespace quarn::test

#endif  // TESTING_LOOPBACK_SOCKET_H_
