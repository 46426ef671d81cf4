#ifndef TESTING_TINYPROXY_FIXTURE_H_
#define TESTING_TINYPROXY_FIXTURE_H_

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "testing/scoped_temp_dir.h"

namespace quarn::test {

// A real HTTP proxy for tests: Debian's tinyproxy, started in the foreground with a
// configuration of its own that listens on 127.0.0.1 at a free port and admits only
// 127.0.0.1. Started by Start(), stopped (by its process id) in the destructor.
//
// Requests that pass through it carry a "Via" header line naming tinyproxy, which lets a
// test tell proxied requests from direct ones.
class TinyproxyProcess {
 public:
  static constexpr const char* kBinary = "/usr/bin/tinyproxy";

  TinyproxyProcess() = default;
  ~TinyproxyProcess();
  TinyproxyProcess(const TinyproxyProcess&) = delete;
  TinyproxyProcess& operator=(const TinyproxyProcess&) = delete;

  static bool Available();

  // Starts the proxy and waits (at most 10 seconds) until it accepts connections.
  // False, with the reason in error(), when it could not be started.
  bool Start();
  void Stop();

  uint16_t port() const { return port_; }
  std::string host() const { return "127.0.0.1"; }
  const std::string& error() const { return error_; }
  // What the proxy logged so far.
  std::string Log() const;

 private:
  bool StartOnce();

  ScopedTempDir dir_;
  pid_t pid_ = -1;
  uint16_t port_ = 0;
  std::string error_;
};

}  // namespace quarn::test

// In a test: skips when tinyproxy is not installed, fails when it does not start.
#define QUARN_START_TINYPROXY(proxy)                                         \
  do {                                                                       \
    if (!::quarn::test::TinyproxyProcess::Available())                       \
      GTEST_SKIP() << ::quarn::test::TinyproxyProcess::kBinary << " absent"; \
    ASSERT_TRUE((proxy).Start()) << (proxy).error();                         \
  } while (0)

#endif  // TESTING_TINYPROXY_FIXTURE_H_
