#ifndef HTTPCLIENT_IMPLEMENT_ENGINE_CURLHANDLEPOOL_H_
#define HTTPCLIENT_IMPLEMENT_ENGINE_CURLHANDLEPOOL_H_

#include <curl/curl.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

#include "HttpClient/implement/engine/CurlHandle.h"

// Idle easy handles for the transfers that run on their caller's thread (synchronous
// requests, download attempts, upload chunks). An easy handle keeps its open connections
// (and, with them, their TLS state) across transfers, so handing the most recently used
// handle to the next transfer lets it reuse the connection that the previous one left open,
// whichever thread runs it. A handle comes back through its CurlHandle, which resets its
// options on the way (curl_easy_reset keeps the connections).
//
// Thread-safe. The transfer engine's pool lives until the process ends and Close releases
// what it holds; a pool that is destroyed must have every handle back.
class CurlHandlePool : private CurlHandleHome {
 public:
  // `capacity` idle handles are kept; one more returned closes the oldest.
  explicit CurlHandlePool(size_t capacity);
  ~CurlHandlePool();
  CurlHandlePool(const CurlHandlePool&) = delete;
  CurlHandlePool& operator=(const CurlHandlePool&) = delete;

  // The most recently returned idle handle, or a fresh one. Empty after Close has begun (the
  // process is ending) or when libcurl cannot make a handle.
  CurlHandle Take();

  // Ends the pool: refuses new handles, waits up to `limit` for the handles out to come back
  // (the caller has made their transfers end), then cleans up every idle handle, which
  // closes their connections. A handle that comes back while Close waits is cleaned up at
  // once; one that comes back later is kept unreleased, since the TLS library may be gone by
  // then. False when some handle did not come back in time.
  bool Close(std::chrono::milliseconds limit);

  size_t IdleCountForTesting();

 private:
  void Return(CURL* curl) override;

  enum class Phase { kOpen, kClosing, kClosed };

  const size_t capacity_;
  std::mutex mutex_;
  std::condition_variable returned_;
  Phase phase_ = Phase::kOpen;  // guarded by mutex_
  std::vector<CURL*> idle_;     // guarded by mutex_; the most recently returned last
  size_t out_ = 0;              // guarded by mutex_: handles taken and not yet returned
  // Handles returned after Close: deliberately never cleaned up (see Close).
  std::vector<CURL*> retired_;  // guarded by mutex_
};

#endif  // HTTPCLIENT_IMPLEMENT_ENGINE_CURLHANDLEPOOL_H_
