#ifndef HTTPCLIENT_IMPLEMENT_NOTIFY_COMPLETIONQUEUE_H_
#define HTTPCLIENT_IMPLEMENT_NOTIFY_COMPLETIONQUEUE_H_

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "HttpClient/HttpError.h"
#include "HttpClient/HttpTypes.h"

// One queued completion. The queue and the notification thread share it while they use it.
struct HttpMessage {
  std::string url;
  std::string file;
  HttpTaskCode code;
  HttpResponseInfoTag* response;  // not owned; may be null
  HttpCallback callback;          // the personal callback; may be empty
  HttpErrorInfo error;            // what the callback's HttpRequest::LastError answers
};

// The completion queue and its notification thread: the completions of asynchronous
// requests, downloads and uploads are queued from any thread and delivered on that one
// thread, one at a time and in queue order, to their personal callback or else the global
// one. Completions never call back on the thread that queued them.
//
// Start and Stop are serialised by the owner (HttpInitImpl). Locks: queueMutex_ and
// callbackMutex_ are never held together, and neither is held while a callback runs.
class CompletionQueue {
 public:
  // The process's queue, made on first use: the one that InitHttp starts and stops and that
  // the managers queue onto. It lives while someone holds it.
  static std::shared_ptr<CompletionQueue> GetInstance();

  CompletionQueue() = default;
  // Stops the notification thread after its final drain.
  ~CompletionQueue();
  CompletionQueue(const CompletionQueue&) = delete;
  CompletionQueue& operator=(const CompletionQueue&) = delete;

  // Replaces the global callback; an empty one clears it. The one replaced may still be
  // running on the notification thread: it lives until that call returns.
  void SetGlobalCallback(HttpCallback callback);

  // Accepts completions from now on and starts the notification thread; nothing when it
  // runs already.
  void Start();
  // Wakes the notification thread and joins it once it has delivered every completion still
  // queued (a completion queued meanwhile is delivered too); from then on PushMsg refuses.
  // Must not run on the notification thread.
  void Stop();

  // Queues one completion for the notification thread. False, and the completion is
  // dropped, while no notification thread is accepting (before Start, after Stop).
  // `response` is not copied: it must stay valid until the callback has run. `error` is the
  // calling thread's LastError while the callback runs.
  bool PushMsg(const std::string& url,
               const std::string& file,
               HttpTaskCode code,
               HttpResponseInfoTag* response,
               const HttpCallback& personalCallback,
               const HttpErrorInfo& error = HttpErrorInfo());

 private:
  void NotifyLoop();
  // Calls the personal callback, else the global one; with `log` set it logs which.
  void Deliver(const HttpMessage& message, bool log);
  std::shared_ptr<const HttpCallback> GlobalCallback();

  // Written under callbackMutex_, read through a shared copy, so a callback being replaced
  // stays alive until the notification thread has finished calling it.
  std::mutex callbackMutex_;
  std::shared_ptr<const HttpCallback> globalCallback_;  // guarded by callbackMutex_

  std::thread notifyThread_;  // started by Start, joined by Stop

  std::mutex queueMutex_;
  std::condition_variable queueCond_;
  bool running_ = false;                               // guarded by queueMutex_
  bool notifyActive_ = false;                          // guarded by queueMutex_
  std::deque<std::shared_ptr<HttpMessage>> messages_;  // guarded by queueMutex_
};

#endif  // HTTPCLIENT_IMPLEMENT_NOTIFY_COMPLETIONQUEUE_H_
