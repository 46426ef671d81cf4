#ifndef HTTPCLIENT_IMPLEMENT_HTTPINITIMPL_H_
#define HTTPCLIENT_IMPLEMENT_HTTPINITIMPL_H_

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "HttpClient/HttpError.h"
#include "HttpClient/HttpTypes.h"
#include "HttpClient/implement/CurlHandle.h"

// One asynchronous request, configured on the caller's thread and handed to AddTask.
struct AsyncRequest {
  CurlHandle handle;
  std::string url;
  HttpTaskCode kind;              // 10 to 17, reported whatever the outcome
  HttpResponseInfoTag* response;  // the caller's; not owned; may be null
  HttpCallback callback;          // may be empty
};

// Whether one asynchronous request has finished: its transfer is over and its completion
// has been queued. Set once; waited on by Join and WaitAllTasks, tested by the reap loop.
class CompletionState {
 public:
  void Signal();
  bool IsDone();
  void Wait();

 private:
  std::mutex mutex_;
  std::condition_variable cond_;
  bool done_ = false;  // guarded by mutex_
};

// One queued completion. The queue and the notification thread share it while they use it.
struct HttpMessage {
  std::string url;
  std::string file;
  HttpTaskCode code;
  HttpResponseInfoTag* response;  // not owned; may be null
  HttpCallback callback;          // the personal callback; may be empty
  HttpErrorInfo error;            // what the callback's HttpRequest::LastError answers
};

// The library's central state behind HttpInit: the global completion callback, the
// notification queue with its thread, the registry of asynchronous requests with its reap
// thread, and the start and stop of the download and upload managers.
//
// Lock order: initMutex_ before queueMutex_ or taskMutex_; queueMutex_ and taskMutex_ are
// never held together. callbackMutex_ is innermost and guards only the callback pointer.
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

  // A separate instance; only the process's instance is reached by the exported classes.
  HttpInitImpl();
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

  // Queues one completion for the notification thread. False, and the completion is
  // dropped, while no notification thread is accepting (before InitHttp, after UnInit).
  // `response` is not copied: it must stay valid until the callback has run. `error` is the
  // calling thread's LastError while the callback runs.
  bool PushMsg(const std::string& url,
               const std::string& file,
               HttpTaskCode code,
               HttpResponseInfoTag* response,
               const HttpCallback& personalCallback,
               const HttpErrorInfo& error = HttpErrorInfo());

  // Registers an asynchronous request under the lowest free id and hands its transfer to
  // the transfer engine. When it ends, on the engine's thread, the status is read into the
  // response, the handle is released and the completion is queued with the request's kind.
  // -1 when the library is not initialised, when all kIdCount ids are taken or when the
  // engine no longer takes transfers; the request (and its handle) is then released unrun.
  int32_t AddTask(AsyncRequest request);
  // Waits until request `id` has finished its transfer and queued its completion (the
  // callback may still be pending). Returns at once when `id` is not registered: never
  // issued, already joined, or already reaped.
  void Join(int32_t id);

  // Test seam: replaces how the managers are started and stopped.
  void SetManagerControlForTesting(ManagerControl control);
  // True between InitHttp and the start of UnInit.
  bool running() const { return running_.load(); }
  // Requests registered and not yet joined or reaped.
  size_t TaskCount();

  // Capacity figure for request ids; the bitmap has kMaxTasks / 32 words, so there are
  // kIdCount ids (0 to kIdCount - 1), not kMaxTasks.
  static constexpr uint32_t kMaxTasks = 5000;
  static constexpr uint32_t kIdWords = kMaxTasks / 32;
  static constexpr int32_t kIdCount = static_cast<int32_t>(kIdWords * 32);

 private:
  void NotifyLoop();
  void ReapLoop();
  void WaitAllTasks();
  // Calls the personal callback, else the global one; with `log` set it logs which.
  void Deliver(const HttpMessage& message, bool log);
  std::shared_ptr<const HttpCallback> GlobalCallback();
  // Clears running, wakes both loops and joins both threads. Needs initMutex_.
  void StopThreadsLocked();
  // Ends one request's stay in flight (see inFlight_).
  void LeaveFlight();

  // Written under callbackMutex_, read through a shared copy, so a callback being replaced
  // by InitHttp stays alive until the notification thread has finished calling it.
  std::mutex callbackMutex_;
  std::shared_ptr<const HttpCallback> globalCallback_;  // guarded by callbackMutex_

  std::atomic<bool> running_{false};

  // Serialises InitHttp, UnInit and teardown.
  std::mutex initMutex_;
  std::thread notifyThread_;         // guarded by initMutex_
  std::thread reapThread_;           // guarded by initMutex_
  HttpInitType initType_ = InitAll;  // guarded by initMutex_
  ManagerControl managers_;          // guarded by initMutex_

  std::mutex queueMutex_;
  std::condition_variable queueCond_;
  bool notifyActive_ = false;                          // guarded by queueMutex_
  std::deque<std::shared_ptr<HttpMessage>> messages_;  // guarded by queueMutex_

  std::mutex taskMutex_;
  std::condition_variable taskCond_;
  // Whether AddTask accepts requests: set when InitHttp has started the threads, cleared
  // when UnInit begins, so no request registers after the reap thread's final wait.
  bool acceptingTasks_ = false;                                // guarded by taskMutex_
  std::array<uint32_t, kIdWords> idBitmap_{};                  // guarded by taskMutex_
  std::map<int32_t, std::shared_ptr<CompletionState>> tasks_;  // guarded by taskMutex_

  // Requests whose completion has not finished running, registered or not (Join takes
  // them out of tasks_); UnInit and teardown wait for none to be left, since each
  // completion uses this instance. Innermost lock.
  std::mutex flightMutex_;
  std::condition_variable flightCond_;
  size_t inFlight_ = 0;  // guarded by flightMutex_
};

#endif  // HTTPCLIENT_IMPLEMENT_HTTPINITIMPL_H_
