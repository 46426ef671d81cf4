#ifndef HTTPCLIENT_IMPLEMENT_INIT_HTTPINITIMPL_H_
#define HTTPCLIENT_IMPLEMENT_INIT_HTTPINITIMPL_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "HttpClient/HttpError.h"
#include "HttpClient/HttpTypes.h"
#include "HttpClient/implement/init/AsyncRequestRegistry.h"
#include "HttpClient/implement/notify/CompletionQueue.h"
#include "HttpClient/implement/request/HttpRequestImpl.h"

// The library's central state behind HttpInit: the completion queue with its notification
// thread, the registry of asynchronous requests with its reap thread, and the start and stop
// of the download and upload managers.
//
// Lock order: initMutex_ before the queue's locks or the registry's (never both).
class HttpInitImpl {
 public:
  // How InitHttp and UnInit reach the managers. The default calls the process's download
  // and upload managers; tests substitute recorders.
  struct ManagerControl {
    std::function<void()> startDownload;
    std::function<void()> stopDownload;
    std::function<void()> startUpload;
    std::function<void()> stopUpload;
  };

  // The process's instance, created on first use and torn down at process end.
  static std::shared_ptr<HttpInitImpl> GetInstance();

  // A separate instance with a queue of its own; only the process's instance, on the
  // process's queue, is reached by the exported classes.
  HttpInitImpl();
  explicit HttpInitImpl(std::shared_ptr<CompletionQueue> queue);
  // Waits for every registered request and joins both threads, as UnInit does (the
  // managers are left alone). Completions still queued get the final drain.
  ~HttpInitImpl();
  HttpInitImpl(const HttpInitImpl&) = delete;
  HttpInitImpl& operator=(const HttpInitImpl&) = delete;

  // A non-null `log` becomes the log sink; null keeps the current one. The global callback
  // is replaced by `globalCallback` (empty clears it). Starts the notification and reap
  // threads unless they run, then the managers that `type` names.
  void InitHttp(HttpCallback globalCallback, HttpLogFunc log, HttpInitType type);
  // The same with `log` as the log sink, reached through ForwardLog.
  void InitHttp(HttpCallback globalCallback, HttpLogCallback log, HttpInitType type);
  // Stops the managers named by the last InitHttp, then wakes and joins both threads; the
  // reap thread waits for every request still in flight first. Must not run on the
  // notification thread (it would join itself).
  void UnInit();

  // The completion queue that InitHttp starts and UnInit stops.
  CompletionQueue& queue() { return *queue_; }

  // One asynchronous request (HttpRequestAsync.cc): the request layer builds its handle on
  // the calling thread exactly as for a synchronous one, then it is registered (AddTask) and
  // handed to the transfer engine. `function` names the exported operation in the log. The
  // request's id, or -1 when it could not start.
  int32_t StartAsync(const char* function,
                     RequestMethod method,
                     const HttpRequestInfo& request,
                     HttpResponseInfoTag* response,
                     const HttpCallback& callback);

  // The registry's AddTask and Join (AsyncRequestRegistry.h); -1 also before InitHttp and
  // after UnInit.
  int32_t AddTask(AsyncRequest request) { return registry_.AddTask(std::move(request)); }
  void Join(int32_t id) { registry_.Join(id); }

  // Test seam: replaces how the managers are started and stopped.
  void SetManagerControlForTesting(ManagerControl control);
  // True between InitHttp and the start of UnInit.
  bool running() const { return running_.load(); }
  // Requests registered and not yet joined or reaped.
  size_t TaskCount() { return registry_.TaskCount(); }

  static constexpr int32_t kIdCount = AsyncRequestRegistry::kIdCount;

 private:
  // Clears running, stops the registry from taking requests, then stops the queue and the
  // registry. Needs initMutex_.
  void StopThreadsLocked();

  std::atomic<bool> running_{false};

  // Serialises InitHttp, UnInit and teardown.
  std::mutex initMutex_;
  HttpInitType initType_ = InitAll;  // guarded by initMutex_
  ManagerControl managers_;          // guarded by initMutex_

  // Declared in this order: the registry queues onto the queue, which outlives it.
  const std::shared_ptr<CompletionQueue> queue_;
  AsyncRequestRegistry registry_;
};

#endif  // HTTPCLIENT_IMPLEMENT_INIT_HTTPINITIMPL_H_
