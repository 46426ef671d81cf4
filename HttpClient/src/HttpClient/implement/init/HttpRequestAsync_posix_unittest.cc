// The request-id limit, reached with thousands of connections that the kernel holds in the
// accept queues of listeners that never accept (sized from /proc/sys/net/core/somaxconn).

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "HttpClient/HttpInit.h"
#include "HttpClient/HttpRequest.h"
#include "HttpClient/implement/engine/TransferEngine.h"
#include "HttpClient/implement/helpers/HttpLogger.h"
#include "HttpClient/implement/init/HttpInitImpl.h"
#include "testing/loopback_socket.h"
#include "testing/scoped_temp_dir.h"

namespace {

using quarn::test::ScopedChdir;
using quarn::test::ScopedTempDir;

constexpr HttpInitType kNoManagers = static_cast<HttpInitType>(0);

class HttpRequestAsyncPosixTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(chdir_.ok());
    HttpInit::UnInit();  // whatever an earlier test left running
    SetLogFunc(nullptr);
  }
  void TearDown() override {
    HttpInit::UnInit();
    SetLogFunc(nullptr);
  }

  ScopedTempDir dir_;
  ScopedChdir chdir_{dir_.path()};  // the cookie file lands here
};

// Listening sockets that never accept: the kernel completes each connection and keeps it
// in the accept queue, so a request waits for its reply without costing this process a
// thread or a descriptor. Closing the listeners resets every held connection at once.
class SilentListeners {
 public:
  explicit SilentListeners(int connections) {
    int per_listener = 128;
    std::ifstream somaxconn("/proc/sys/net/core/somaxconn");
    somaxconn >> per_listener;
    per_listener = std::clamp(per_listener, 16, 4096);
    for (int held = 0; held < connections; held += per_listener) {
      uint16_t port = 0;
      const int fd = static_cast<int>(quarn::test::BindLoopback(per_listener, &port));
      if (fd < 0) {
        ok_ = false;
        return;
      }
      listeners_.push_back({fd, port, per_listener});
    }
  }
  ~SilentListeners() { Close(); }

  bool ok() const { return ok_; }
  // A URL for the `index`-th connection, spread so that no accept queue overflows.
  std::string Url(int index) const {
    int remaining = index;
    for (const Listener& listener : listeners_) {
      if (remaining < listener.capacity)
        return "http://127.0.0.1:" + std::to_string(listener.port) + "/hold";
      remaining -= listener.capacity;
    }
    return "http://127.0.0.1:" + std::to_string(listeners_.back().port) + "/hold";
  }
  void Close() {
    for (Listener& listener : listeners_) {
      if (listener.fd >= 0)
        close(listener.fd);
      listener.fd = -1;
    }
  }

 private:
  struct Listener {
    int fd;
    uint16_t port;
    int capacity;
  };
  bool ok_ = true;
  std::vector<Listener> listeners_;
};

// All kIdCount ids taken by requests that cannot finish: the next request is refused
// without a callback; once they end, every one reports its kind.
TEST_F(HttpRequestAsyncPosixTest, IdLimitRefusesTheRequestAfterTheLast) {
  const int count = HttpInitImpl::kIdCount;
  ASSERT_EQ(count, 4992);
  SilentListeners listeners(count);
  ASSERT_TRUE(listeners.ok());
  std::atomic<int> done{0};
  std::atomic<int> wrong{0};
  std::mutex mutex;
  std::condition_variable all_done;
  HttpInit::InitHttp(
      [&](const std::string&, const std::string&, HttpTaskCode code, HttpResponseInfoTag*) {
        if (code != RequestGet)
          ++wrong;
        std::lock_guard<std::mutex> lock(mutex);
        if (++done == count)
          all_done.notify_all();
      },
      nullptr, kNoManagers);

  int32_t expected = 0;
  for (int i = 0; i < count; ++i) {
    // No response record: nothing of the caller's has to outlive the loop.
    const int32_t id =
        HttpRequest::HttpGet_async(HttpRequestInfo(listeners.Url(i), 0), nullptr, nullptr);
    if (id != expected++) {
      ADD_FAILURE() << "request " << i << " got id " << id;
      break;
    }
  }
  EXPECT_EQ(HttpRequest::HttpGet_async(HttpRequestInfo(listeners.Url(0), 0), nullptr, nullptr), -1);
  listeners.Close();
  {
    std::unique_lock<std::mutex> lock(mutex);
    EXPECT_TRUE(
        all_done.wait_for(lock, std::chrono::seconds(90), [&] { return done.load() == expected; }));
  }
  EXPECT_EQ(wrong.load(), 0);
}

// Threads of this process, from the kernel's list.
size_t ThreadCount() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
    ++count;
  return count;
}

// The library's threads do not grow with the requests in flight: 500 waiting requests run
// on the threads that one request uses.
TEST_F(HttpRequestAsyncPosixTest, ThreadCountStaysFixedWithManyRequestsInFlight) {
  constexpr int kInFlight = 500;
  SilentListeners listeners(kInFlight);
  ASSERT_TRUE(listeners.ok());
  std::atomic<int> done{0};
  HttpInit::InitHttp(
      [&](const std::string&, const std::string&, HttpTaskCode, HttpResponseInfoTag*) { ++done; },
      nullptr, kNoManagers);
  // One request first, so every thread the library may start is there.
  ASSERT_GE(HttpRequest::HttpGet_async(HttpRequestInfo(listeners.Url(0), 0), nullptr, nullptr), 0);
  const size_t withOne = ThreadCount();
  for (int i = 1; i < kInFlight; ++i)
    ASSERT_GE(HttpRequest::HttpGet_async(HttpRequestInfo(listeners.Url(i), 0), nullptr, nullptr),
              0);
  EXPECT_EQ(HttpInitImpl::GetInstance()->TaskCount(), static_cast<size_t>(kInFlight));
  EXPECT_EQ(ThreadCount(), withOne);
  listeners.Close();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (done.load() < kInFlight && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(done.load(), kInFlight);
}

}  // namespace
