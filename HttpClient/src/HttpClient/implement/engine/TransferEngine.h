#ifndef HTTPCLIENT_IMPLEMENT_ENGINE_TRANSFERENGINE_H_
#define HTTPCLIENT_IMPLEMENT_ENGINE_TRANSFERENGINE_H_

#include <curl/curl.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "HttpClient/implement/engine/CookieJar.h"
#include "HttpClient/implement/engine/CurlHandle.h"
#include "HttpClient/implement/engine/CurlHandlePool.h"

// Where a transfer runs: on the calling thread, or on the transfer engine's event thread.
enum class RunsOn { kCallingThread, kEventThread };

// The process's transfer engine. It owns libcurl's shared state and the machinery that runs
// the library's transfers:
// - one share handle (cookies, DNS answers, TLS sessions), attached by InitCurl to every
//   handle, with one mutex per kind of shared data;
// - a small pool of idle easy handles for the transfers that run on their caller's thread
//   (synchronous requests, download attempts, upload chunks): a handle keeps its open
//   connections, so the next such transfer to a host that was just used reuses the
//   connection, on whatever thread it runs. (Connections are not put in the share: libcurl
//   does not support a connection cache shared between threads.)
// - one multi handle driven by one event thread (curl_multi_poll, woken by
//   curl_multi_wakeup) for the asynchronous requests: their handles are configured on the
//   caller's thread and handed over; the multi handle keeps their connections. Their handles
//   come from a pool of their own: adding a handle that ran on a caller's thread to the multi
//   handle would close the connections it holds. The library's thread count does not grow
//   with the requests in flight.
// - the process's cookie jar, loaded at first use and saved every few seconds while
//   transfers end, at SaveCookies and at Shutdown.
//
// The engine is made on first use and lives until the process ends. It does libcurl's
// global initialisation first and then registers the process-exit handler (below), so the
// handler runs before the teardown that the TLS library registered during that
// initialisation.
class TransferEngine {
 public:
  // Runs on the event thread when a transfer has ended, with libcurl's result and the
  // handle, which the completion owns from then on. It must not block.
  using Completion = std::function<void(CURLcode result, CurlHandle handle)>;

  static TransferEngine& Get();

  // Makes sure the process-exit handler runs before the destructors of objects made so
  // far. Process-wide objects that hold transfers call it right after they are made.
  static void RunShutdownAtExitBeforeNow();

  CURLSH* share() const { return share_; }

  // A handle for a transfer that runs where `runsOn` says: the most recently used idle one
  // of that kind, or a fresh one. It goes back to its pool when released. Empty once
  // Shutdown has begun.
  CurlHandle TakeHandle(RunsOn runsOn);

  // Runs the transfer of `handle` on the calling thread. A transfer in flight when the
  // process ends is aborted (CURLE_ABORTED_BY_CALLBACK) within about a second; after
  // Shutdown it fails at once without a transfer. The handle's own progress function (see
  // CurlHandle::SetProgressFunction) is called as the transfer goes.
  CURLcode Perform(CurlHandle& handle);
  // Hands `handle` to the event thread; `done` runs there when the transfer ends. False,
  // with `handle` left to the caller and `done` never run, after Shutdown.
  bool Start(CurlHandle& handle, Completion done);

  // Writes the cookie jar now when it changed.
  void SaveCookies();
  // Ends the engine: refuses new transfers; ends those on the event thread with
  // CURLE_ABORTED_BY_CALLBACK (their completions run) and joins it; aborts those on
  // callers' threads and waits, at most kCallerTransferLimit, for them to leave libcurl;
  // saves the cookie jar and closes every connection. Idempotent; runs at process exit.
  void Shutdown();

  // True once Shutdown has begun (the process is ending).
  bool IsShutDown() const { return stopping_.load(std::memory_order_acquire); }

  // Idle handles kept for each kind of transfer.
  static constexpr size_t kIdleHandles = 16;
  // How long Shutdown waits for transfers on callers' threads to end. libcurl calls the
  // progress function, which aborts them, at least about once a second.
  static constexpr std::chrono::milliseconds kCallerTransferLimit{3000};

  CookieJar& cookieJarForTesting() { return *jar_; }

 private:
  struct Transfer {
    CurlHandle handle;
    Completion done;
  };

  TransferEngine();
  ~TransferEngine() = delete;  // lives until the process ends; Shutdown releases

  void Loop();

  static void LockShared(CURL* handle, curl_lock_data data, curl_lock_access access, void* self);
  static void UnlockShared(CURL* handle, curl_lock_data data, void* self);
  // The progress function of every transfer on a caller's thread (`handle` is its
  // CurlHandle): aborts it once the process is ending, else asks the handle's own.
  static int OnCallerProgress(void* handle,
                              curl_off_t dltotal,
                              curl_off_t dlnow,
                              curl_off_t ultotal,
                              curl_off_t ulnow);

  CURLSH* share_ = nullptr;
  CURLM* multi_ = nullptr;  // used by the event thread; curl_multi_wakeup under mutex_
  std::array<std::mutex, CURL_LOCK_DATA_LAST> shareLocks_;  // one per kind of shared data
  std::unique_ptr<CookieJar> jar_;
  CurlHandlePool callerHandles_{kIdleHandles};
  CurlHandlePool eventHandles_{kIdleHandles};

  // Set once, by Shutdown, under mutex_; read without it by the progress function.
  std::atomic<bool> stopping_{false};
  // A transfer ended since the jar was last saved; the event thread saves it in time.
  std::atomic<bool> cookiesMayHaveChanged_{false};

  std::mutex mutex_;
  std::vector<Transfer> pending_;  // guarded by mutex_: handed over, not yet in multi_
  std::mutex shutdownMutex_;       // serialises Shutdown
  bool shutDown_ = false;          // guarded by shutdownMutex_
  std::thread thread_;             // joined by Shutdown
};

#endif  // HTTPCLIENT_IMPLEMENT_ENGINE_TRANSFERENGINE_H_
