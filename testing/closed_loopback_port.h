#ifndef TESTING_CLOSED_LOOPBACK_PORT_H_
#define TESTING_CLOSED_LOOPBACK_PORT_H_

#include <cstdint>

#include "testing/loopback_socket.h"

namespace quarn::test {

// An ephemeral port on 127.0.0.1 that is bound but never listened on, for as long as the
// object lives: connections to it are refused at once, and no other program can take it.
class ClosedLoopbackPort {
 public:
  ClosedLoopbackPort();
  ~ClosedLoopbackPort();
  ClosedLoopbackPort(const ClosedLoopbackPort&) = delete;
  ClosedLoopbackPort& operator=(const ClosedLoopbackPort&) = delete;

  // 0 when no port could be bound.
  uint16_t port() const { return port_; }

 private:
  SocketHandle socket_ = kNoSocket;
  uint16_t port_ = 0;
};

}  // namespace quarn::test

#endif  // TESTING_CLOSED_LOOPBACK_PORT_H_
