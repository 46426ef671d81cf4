#include "HttpClient/implement/HttpInitImpl.h"

#include <bit>
#include <utility>

#include "HttpClient/implement/HttpDownloadManager.h"
#include "HttpClient/implement/HttpLogger.h"
#include "HttpClient/implement/HttpRequestImpl.h"
#include "HttpClient/implement/HttpUploadManager.h"
#include "HttpClient/implement/TransferEngine.h"
#include "HttpClient/implement/TransferError.h"

namespace {

// The download manager is concerned by types 1 and 3, the upload manager by 2 and 3; other
// values start neither. These bit tests are part of the exported contract.
bool ConcernsDownload(HttpInitType type) {
  return (static_cast<int32_t>(type) | 2) == 3;
}

bool ConcernsUpload(HttpInitType type) {
  return (static_cast<int32_t>(type) & ~1) == 2;
}

HttpInitImpl::ManagerControl ProcessManagers() {
  HttpInitImpl::ManagerControl control;
  control.startDownload = [] { HttpDownloadManager::GetInstance()->StartLoop(); };
  control.stopDownload = [] { HttpDownloadManager::GetInstance()->StopLoop(); };
  control.startUpload = [] { HttpUploadManager::GetInstance()->StartLoop(); };
  control.stopUpload = [] { HttpUploadManager::GetInstance()->StopLoop(); };
  return control;
}

}  // namespace

std::shared_ptr<HttpInitImpl> HttpInitImpl::GetInstance() {
  static std::mutex mutex;
  static std::shared_ptr<HttpInitImpl> instance;
  std::lock_guard<std::mutex> lock(mutex);
  if (!instance) {
    instance = std::make_shared<HttpInitImpl>();
    TransferEngine::RunShutdownAtExitBeforeNow();
  }
  return instance;
}

void CompletionState::Signal() {
  std::lock_guard<std::mutex> lock(mutex_);
  done_ = true;
  cond_.notify_all();
}

bool CompletionState::IsDone() {
  std::lock_guard<std::mutex> lock(mutex_);
  return done_;
}

void CompletionState::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  cond_.wait(lock, [this] { return done_; });
}

HttpInitImpl::HttpInitImpl() : managers_(ProcessManagers()) {}

HttpInitImpl::~HttpInitImpl() {
  std::lock_guard<std::mutex> lock(initMutex_);
  StopThreadsLocked();
}

void HttpInitImpl::InitHttp(HttpCallback globalCallback, HttpLogFunc log, HttpInitType type) {
  if (log)
    SetLogFunc(log);
  std::shared_ptr<const HttpCallback> next;
  if (globalCallback)
    next = std::make_shared<const HttpCallback>(std::move(globalCallback));
  const bool empty = !next;
  {
    std::lock_guard<std::mutex> lock(callbackMutex_);
    globalCallback_.swap(next);
  }
  // The replaced callback may be in use on the notification thread; `next` only drops this
  // thread's reference to it.
  next.reset();
  if (empty)
    HTTP_LOG(1) << "global callback is NULL";

  std::lock_guard<std::mutex> lock(initMutex_);
  if (!notifyThread_.joinable()) {
    running_.store(true);
    // Accept completions from now on rather than from when NotifyLoop gets to run, so that
    // a request that finishes in that gap is delivered instead of dropped.
    {
      std::lock_guard<std::mutex> queueLock(queueMutex_);
      notifyActive_ = true;
    }
    {
      std::lock_guard<std::mutex> taskLock(taskMutex_);
      acceptingTasks_ = true;
    }
    notifyThread_ = std::thread(&HttpInitImpl::NotifyLoop, this);
    reapThread_ = std::thread(&HttpInitImpl::ReapLoop, this);
  }
  initType_ = type;
  if (ConcernsDownload(type))
    managers_.startDownload();
  if (ConcernsUpload(type))
    managers_.startUpload();
}

void HttpInitImpl::InitHttp(HttpCallback globalCallback, HttpLogCallback log, HttpInitType type) {
  SetLogCallback(std::move(log));
  InitHttp(std::move(globalCallback), &ForwardLog, type);
}

void HttpInitImpl::UnInit() {
  std::lock_guard<std::mutex> lock(initMutex_);
  if (ConcernsDownload(initType_))
    managers_.stopDownload();
  if (ConcernsUpload(initType_))
    managers_.stopUpload();
  StopThreadsLocked();
  // Every request has ended: the jar is written now rather than a few seconds later.
  TransferEngine::Get().SaveCookies();
}

void HttpInitImpl::StopThreadsLocked() {
  running_.store(false);
  {
    std::lock_guard<std::mutex> queueLock(queueMutex_);
    queueCond_.notify_all();
  }
  {
    std::lock_guard<std::mutex> taskLock(taskMutex_);
    acceptingTasks_ = false;
    taskCond_.notify_all();
  }
  if (notifyThread_.joinable())
    notifyThread_.join();
  if (reapThread_.joinable()) {
    reapThread_.join();
  } else {
    // No reap thread (never initialised): requests cannot exist, but keep the promise that
    // nothing registered outlives this call.
    WaitAllTasks();
  }
  // Requests taken out of the registry by Join may still run; their completions use this
  // instance.
  std::unique_lock<std::mutex> flightLock(flightMutex_);
  flightCond_.wait(flightLock, [this] { return inFlight_ == 0; });
}

void HttpInitImpl::LeaveFlight() {
  std::lock_guard<std::mutex> lock(flightMutex_);
  --inFlight_;
  // Notified under the lock: once it is released the instance may be destroyed.
  flightCond_.notify_all();
}

void HttpInitImpl::SetManagerControlForTesting(ManagerControl control) {
  std::lock_guard<std::mutex> lock(initMutex_);
  managers_ = std::move(control);
}

bool HttpInitImpl::PushMsg(const std::string& url,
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

std::shared_ptr<const HttpCallback> HttpInitImpl::GlobalCallback() {
  std::lock_guard<std::mutex> lock(callbackMutex_);
  return globalCallback_;
}

void HttpInitImpl::Deliver(const HttpMessage& message, bool log) {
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

void HttpInitImpl::NotifyLoop() {
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    notifyActive_ = true;
  }
  while (running_.load()) {
    std::shared_ptr<HttpMessage> message;
    {
      std::unique_lock<std::mutex> lock(queueMutex_);
      if (!running_.load())
        break;
      if (messages_.empty())
        queueCond_.wait(lock);
      if (!messages_.empty()) {
        message = std::move(messages_.front());
        messages_.pop_front();
      }
    }
    if (message)
      Deliver(*message, /*log=*/true);
  }

  // Final drain: every completion still queued reaches its callback, in queue order. The
  // callbacks run outside queueMutex_ so that one which calls back into the library (a new
  // request registers under taskMutex_, a completion is pushed) cannot deadlock; a push
  // that arrives meanwhile is delivered here as well. Only once the queue is seen empty
  // does PushMsg start refusing.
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

int32_t HttpInitImpl::AddTask(AsyncRequest request) {
  std::lock_guard<std::mutex> lock(taskMutex_);
  if (!acceptingTasks_)
    return -1;
  for (uint32_t word = 0; word < kIdWords; ++word) {
    if (idBitmap_[word] == ~0u)
      continue;
    const uint32_t bit = static_cast<uint32_t>(std::countr_one(idBitmap_[word]));
    const int32_t id = static_cast<int32_t>(word * 32 + bit);
    auto state = std::make_shared<CompletionState>();
    {
      std::lock_guard<std::mutex> flightLock(flightMutex_);
      ++inFlight_;
    }
    TransferEngine::Completion done =
        [this, state, url = request.url, kind = request.kind, response = request.response,
         callback = std::move(request.callback)](CURLcode result, CurlHandle handle) {
          // The transfer's end leaves its error as this thread's; the callback gets it.
          HttpRequestImpl::FinishTransfer(result, handle, url, response);
          PushMsg(url, std::string(), kind, response, callback, ThreadError());
          state->Signal();
          LeaveFlight();  // last: the instance may go once it is done
        };
    if (!TransferEngine::Get().Start(request.handle, std::move(done))) {
      LeaveFlight();
      return -1;  // the handle is released with `request`
    }
    idBitmap_[word] |= 1u << bit;
    tasks_.emplace(id, std::move(state));
    taskCond_.notify_one();
    return id;
  }
  return -1;
}

void HttpInitImpl::Join(int32_t id) {
  std::shared_ptr<CompletionState> done;
  {
    std::lock_guard<std::mutex> lock(taskMutex_);
    auto it = tasks_.find(id);
    if (it == tasks_.end())
      return;
    idBitmap_[id / 32] &= ~(1u << (id % 32));
    done = std::move(it->second);
    tasks_.erase(it);
  }
  done->Wait();
}

size_t HttpInitImpl::TaskCount() {
  std::lock_guard<std::mutex> lock(taskMutex_);
  return tasks_.size();
}

void HttpInitImpl::ReapLoop() {
  while (running_.load()) {
    {
      std::unique_lock<std::mutex> lock(taskMutex_);
      if (!running_.load())
        break;
      if (tasks_.empty())
        taskCond_.wait(lock);
      for (auto it = tasks_.begin(); it != tasks_.end();) {
        if (it->second->IsDone()) {
          idBitmap_[it->first / 32] &= ~(1u << (it->first % 32));
          it = tasks_.erase(it);
        } else {
          ++it;
        }
      }
    }
    if (!running_.load())
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  WaitAllTasks();
}

void HttpInitImpl::WaitAllTasks() {
  std::lock_guard<std::mutex> lock(taskMutex_);
  for (auto it = tasks_.begin(); it != tasks_.end(); it = tasks_.erase(it))
    it->second->Wait();
  idBitmap_.fill(0);
}
