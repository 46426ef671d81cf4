#ifndef HTTPCLIENT_IMPLEMENT_HTTPREQUESTASYNC_H_
#define HTTPCLIENT_IMPLEMENT_HTTPREQUESTASYNC_H_

#include <curl/curl.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "HttpClient/HttpTypes.h"

class HttpInitImpl;
class HttpRequestImpl;

// One asynchronous request, configured on the caller's thread and handed to a worker.
// It owns its easy handle until the transfer has released it; a job destroyed unrun (no
// free id, library not initialised, no worker) releases the handle itself.
struct AsyncJob {
  AsyncJob(std::shared_ptr<HttpRequestImpl> layer,
           CURL* curl,
           std::string requestUrl,
           HttpTaskCode requestKind,
           HttpResponseInfoTag* responseRecord,
           HttpCallback personalCallback);
  ~AsyncJob();
  AsyncJob(const AsyncJob&) = delete;
  AsyncJob& operator=(const AsyncJob&) = delete;

  // Held so that the request layer outlives every transfer still running.
  std::shared_ptr<HttpRequestImpl> requestLayer;
  CURL* handle;
  std::string url;
  HttpTaskCode kind;              // 10 to 17, whatever the outcome
  HttpResponseInfoTag* response;  // the caller's; not owned; may be null
  HttpCallback callback;          // may be empty
};

// The worker: performs the transfer (which releases the handle and fills the response
// record), then queues the completion with the job's fixed kind on `init`. The outcome of
// the transfer is not reported by the code; callers read responseCode.
void RunAsyncRequest(AsyncJob& job, HttpInitImpl& init);

// The workers of asynchronous requests. A request never waits for another: when no worker
// is idle a new one starts, so every submitted request runs at once (the id registry bounds
// how many there are). Workers are reused across requests, which spares a thread start and
// exit per request; one left idle for kIdleLimit ends, and its thread is joined by the next
// Submit or by Shutdown.
class AsyncWorkerPool {
 public:
  static constexpr std::chrono::milliseconds kIdleLimit{2000};

  AsyncWorkerPool() = default;
  // Shutdown.
  ~AsyncWorkerPool();
  AsyncWorkerPool(const AsyncWorkerPool&) = delete;
  AsyncWorkerPool& operator=(const AsyncWorkerPool&) = delete;

  // Runs `work` on a worker. False when no worker could be started: `work` is then
  // destroyed unrun (its future reports a broken promise).
  bool Submit(std::packaged_task<void()> work);
  // Runs every submitted work to its end and joins every worker. The pool can be used
  // again afterwards.
  void Shutdown();

  // Workers alive now (busy or idle), and those of them waiting for work.
  size_t WorkerCount();
  size_t IdleWorkerCount();

 private:
  void WorkerLoop(int index);
  // Takes the threads of workers that have ended; the caller joins them without mutex_.
  std::vector<std::thread> TakeFinishedLocked();

  std::mutex mutex_;
  std::condition_variable workAvailable_;
  std::deque<std::packaged_task<void()>> queue_;  // guarded by mutex_
  size_t idle_ = 0;                               // guarded by mutex_
  bool stopping_ = false;                         // guarded by mutex_
  int nextIndex_ = 0;                             // guarded by mutex_
  std::map<int, std::thread> workers_;            // guarded by mutex_
  std::vector<int> finished_;                     // guarded by mutex_
};

#endif  // HTTPCLIENT_IMPLEMENT_HTTPREQUESTASYNC_H_
