/*
 * Passes finished connections from the serving thread to the test: Record appends under the mutex
 * and wakes the waiters, and both readers return copies, which later connections do not change.
 */
#include "testing/pipe_server.h"

#include <utility>

namespace quarn::test {

std::vector<PipeServer::Connection> PipeServer::WaitForConnections(
    size_t count,
    std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait_for(lock, timeout, [&] { return connections_.size() >= count; });
  return connections_;
}

std::vector<PipeServer::Connection> PipeServer::Connections() {
  std::lock_guard<std::mutex> lock(mutex_);
  return connections_;
}

void PipeServer::Record(Connection connection) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    connections_.push_back(std::move(connection));
  }
  changed_.notify_all();
}

}  // namespace quarn::test
