/*
 * Binds with backlog 0 and holds the socket until destruction, which reserves the port.
 */
#include "testing/closed_loopback_port.h"

namespace quarn::test {

ClosedLoopbackPort::ClosedLoopbackPort() {
  uint16_t port = 0;
  socket_ = BindLoopback(0, &port);
  if (socket_ != kNoSocket)
    port_ = port;
}

ClosedLoopbackPort::~ClosedLoopbackPort() {
  CloseSocket(socket_);
}

}  // namespace quarn::test
