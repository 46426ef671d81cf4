#include "HttpClient/implement/notify/CompletionQueue.h"

#include <utility>

#include "HttpClient/implement/engine/TransferEngine.h"
#include "HttpClient/implement/helpers/HttpLogger.h"
#include "HttpClient/implement/request/TransferError.h"

std::shared_ptr<CompletionQueue> CompletionQueue::GetInstance() {
  static std::mutex mutex;
  static std::shared_ptr<CompletionQueue> instance;
  std::lock_guard<std::mutex> lock(mutex);
  if (!instance) {
    instance = std::make_shared<CompletionQueue>();
    // At exit the transfers end before the queue goes: their completions still find it.
    TransferEngine::RunShutdownAtExitBeforeNow();
  }
  return instance;
}

CompletionQueue::~CompletionQueue() {
  Stop();
}

void CompletionQueue::SetGlobalCallback(HttpCallback callback) {
  std::shared_ptr<const HttpCallback> next;
  if (callback)
    next = std::make_shared<const HttpCallback>(std::move(callback));
  {
    std::lock_guard<std::mutex> lock(callbackMutex_);
    globalCallback_.swap(next);
  }
  // The replaced callback may be in use on the notification thread; `next` only drops this
  // thread's reference to it.
}

void CompletionQueue::Start() {
  if (notifyThread_.joinable())
    return;
  {
    // Accepting from now on rather than from when NotifyLoop gets to run, so that a
    // completion queued in that gap is delivered instead of dropped.
    std::lock_guard<std::mutex> lock(queueMutex_);
    running_ = true;
    notifyActive_ = true;
  }
  notifyThread_ = std::thread(&CompletionQueue::NotifyLoop, this);
}

void CompletionQueue::Stop() {
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    running_ = false;
  }
  queueCond_.notify_all();
  if (notifyThread_.joinable())
    notifyThread_.join();
}

bool CompletionQueue::PushMsg(const std::string& url,
                              const std::string& file,
                              HttpTaskCode code,
                              HttpResponseInfoTag* response,
                              const HttpCallback& personalCallback,
                              const HttpErrorInfo& error) {
  auto message = std::make_shared<HttpMessage>(
      HttpMessage{url, file, code, response, personalCallback, error});
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    if (!notifyActive_)
      return false;
    messages_.push_back(std::move(message));
    HTTP_LOG(1) << "waiting callback,url:" << url << " |file:" << file << " |code:" << code
                << " |response code:" << (response ? response->responseCode : 0);
  }
  // Signalled after the lock is released, so that the woken thread does not at once block
  // on it again; it checks the queue under the lock, so no message is missed.
  queueCond_.notify_one();
  return true;
}

std::shared_ptr<const HttpCallback> CompletionQueue::GlobalCallback() {
  std::lock_guard<std::mutex> lock(callbackMutex_);
  return globalCallback_;
}

void CompletionQueue::Deliver(const HttpMessage& message, bool log) {
  // Once the process is ending (main has returned or exit was called), what a callback
  // captured may be gone: no callback starts any more.
  if (TransferEngine::Get().IsShutDown()) {
    HTTP_LOG(1) << "process ending, callback not run,url:" << message.url
                << " |file:" << message.file;
    return;
  }
  const ScopedThreadError error(message.error);
  if (message.callback) {
    if (log)
      HTTP_LOG(1) << "call personal callback"
                  << " |file:" << message.file;
    message.callback(message.url, message.file, message.code, message.response);
    return;
  }
  const std::shared_ptr<const HttpCallback> global = GlobalCallback();
  if (global) {
    if (log)
      HTTP_LOG(1) << "call global callback"
                  << " |file:" << message.file;
    (*global)(message.url, message.file, message.code, message.response);
    return;
  }
  HTTP_LOG(1) << "not set callback,url"
              << " |file:" << message.file;
}

void CompletionQueue::NotifyLoop() {
  for (;;) {
    std::shared_ptr<HttpMessage> message;
    {
      std::unique_lock<std::mutex> lock(queueMutex_);
      queueCond_.wait(lock, [this] { return !running_ || !messages_.empty(); });
      if (!running_)
        break;
      message = std::move(messages_.front());
      messages_.pop_front();
    }
    Deliver(*message, /*log=*/true);
  }

  // Final drain: every completion still queued reaches its callback, in queue order. The
  // callbacks run outside queueMutex_ so that one which calls back into the library (a new
  // request registers, a completion is pushed) cannot deadlock; a push that arrives
  // meanwhile is delivered here as well. Only once the queue is seen empty does PushMsg
  // start refusing.
  for (;;) {
    std::shared_ptr<HttpMessage> message;
    {
      std::lock_guard<std::mutex> lock(queueMutex_);
      if (messages_.empty()) {
        notifyActive_ = false;
        break;
      }
      message = std::move(messages_.front());
      messages_.pop_front();
    }
    Deliver(*message, /*log=*/false);
  }
}
