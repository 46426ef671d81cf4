#ifndef HTTPCLIENT_IMPLEMENT_TRANSFERENGINE_H_
#define HTTPCLIENT_IMPLEMENT_TRANSFERENGINE_H_

#include <curl/curl.h>

#include <array>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "HttpClient/implement/CookieJar.h"
#include "HttpClient/implement/CurlHandle.h"

// The process's transfer engine. It owns libcurl's shared state and runs every transfer of
// the library:
// - one share handle (cookies, DNS answers, TLS sessions), attached by InitCurl to every
//   handle, with one mutex per kind of shared data;
// - one multi handle driven by one event thread (curl_multi_poll, woken by
//   curl_multi_wakeup). Handles are configured on the caller's thread and handed over; all
//   transfers run on the event thread, so a request, a download attempt or an upload chunk
//   to a host that was just used takes the multi handle's open connection. (Connections are
//   not put in the share: libcurl does not support a connection cache shared between
//   threads.) The library's thread count does not grow with the transfers in flight.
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

  // Runs the transfer of `handle` on the event thread and waits for its end; the handle
  // stays the caller's. After Shutdown it fails at once without a transfer. Must not be
  // called on the event thread.
  CURLcode Perform(CurlHandle& handle);
  // Hands `handle` to the event thread; `done` runs there when the transfer ends. False,
  // with `handle` left to the caller and `done` never run, after Shutdown.
  bool Start(CurlHandle& handle, Completion done);

  // Writes the cookie jar now when it changed.
  void SaveCookies();
  // Ends the engine: refuses new transfers, ends those in flight with
  // CURLE_ABORTED_BY_CALLBACK (their completions run), joins the event thread, saves the
  // cookie jar and closes every connection. Idempotent; runs at process exit.
  void Shutdown();

  // True once Shutdown has begun (the process is ending).
  bool IsShutDown();

  // Threads the engine runs: the event thread.
  static constexpr int kThreadCount = 1;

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

  CURLSH* share_ = nullptr;
  CURLM* multi_ = nullptr;  // used by the event thread; curl_multi_wakeup under mutex_
  std::array<std::mutex, CURL_LOCK_DATA_LAST> shareLocks_;  // one per kind of shared data
  std::unique_ptr<CookieJar> jar_;

  std::mutex mutex_;
  std::vector<Transfer> pending_;  // guarded by mutex_: handed over, not yet in multi_
  bool stopping_ = false;          // guarded by mutex_
  std::mutex shutdownMutex_;       // serialises Shutdown
  std::thread thread_;             // joined by Shutdown
};

#endif  // HTTPCLIENT_IMPLEMENT_TRANSFERENGINE_H_
