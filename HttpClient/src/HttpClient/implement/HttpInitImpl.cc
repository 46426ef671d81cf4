#include "HttpClient/implement/HttpInitImpl.h"

#include <bit>
#include <utility>

#include "HttpClient/HttpInit.h"
#include "HttpClient/implement/HttpDownloadManager.h"
#include "HttpClient/implement/HttpLogger.h"
#include "HttpClient/implement/HttpRequestAsync.h"
#include "HttpClient/implement/HttpUploadManager.h"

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
  if (!instance)
    instance = std::make_shared<HttpInitImpl>();
  return instance;
}

HttpInitImpl::HttpInitImpl()
    : managers_(ProcessManagers()), pool_(std::make_unique<AsyncWorkerPool>()) {}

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
      std::lock_guard<std::mutex> queue_lock(queueMutex_);
      notifyActive_ = true;
    }
    {
      std::lock_guard<std::mutex> task_lock(taskMutex_);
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

void HttpInitImpl::UnInit() {
  std::lock_guard<std::mutex> lock(initMutex_);
  if (ConcernsDownload(initType_))
    managers_.stopDownload();
  if (ConcernsUpload(initType_))
    managers_.stopUpload();
  StopThreadsLocked();
}

void HttpInitImpl::StopThreadsLocked() {
  running_.store(false);
  {
    std::lock_guard<std::mutex> queue_lock(queueMutex_);
    queueCond_.notify_all();
  }
  {
    std::lock_guard<std::mutex> task_lock(taskMutex_);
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
  // Requests taken out of the registry by Join may still run; this waits for them too.
  pool_->Shutdown();
}

void HttpInitImpl::SetManagerControlForTesting(ManagerControl control) {
  std::lock_guard<std::mutex> lock(initMutex_);
  managers_ = std::move(control);
}

bool HttpInitImpl::PushMsg(const std::string& url,
                           const std::string& file,
                           HttpTaskCode code,
                           HttpResponseInfoTag* response,
                           const HttpCallback& personalCallback) {
  std::lock_guard<std::mutex> lock(queueMutex_);
  if (!notifyActive_)
    return false;
  messages_.push_back(
      std::make_shared<HttpMessage>(HttpMessage{url, file, code, response, personalCallback}));
  HTTP_LOG(1) << "waiting callback,url:" << url << " |file:" << file << " |code:" << code
              << " |response code:" << (response ? response->responseCode : 0);
  queueCond_.notify_one();
  return true;
}

std::shared_ptr<const HttpCallback> HttpInitImpl::GlobalCallback() {
  std::lock_guard<std::mutex> lock(callbackMutex_);
  return globalCallback_;
}

void HttpInitImpl::Deliver(const HttpMessage& message, bool log) {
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

int32_t HttpInitImpl::AddTask(std::unique_ptr<AsyncJob> job) {
  std::lock_guard<std::mutex> lock(taskMutex_);
  if (!acceptingTasks_)
    return -1;
  for (uint32_t word = 0; word < kIdWords; ++word) {
    if (idBitmap_[word] == ~0u)
      continue;
    const uint32_t bit = static_cast<uint32_t>(std::countr_one(idBitmap_[word]));
    const int32_t id = static_cast<int32_t>(word * 32 + bit);
    // The future is ready once the worker has finished the transfer and queued its
    // completion. The instance outlives every worker: its teardown waits for all of them.
    std::packaged_task<void()> work(
        [this, owned = std::move(job)] { RunAsyncRequest(*owned, *this); });
    std::future<void> done = work.get_future();
    if (!pool_->Submit(std::move(work)))
      return -1;  // the job, and with it the handle, went with the refused work
    idBitmap_[word] |= 1u << bit;
    tasks_.emplace(id, std::move(done));
    taskCond_.notify_one();
    return id;
  }
  return -1;
}

void HttpInitImpl::Join(int32_t id) {
  std::future<void> done;
  {
    std::lock_guard<std::mutex> lock(taskMutex_);
    auto it = tasks_.find(id);
    if (it == tasks_.end())
      return;
    idBitmap_[id / 32] &= ~(1u << (id % 32));
    done = std::move(it->second);
    tasks_.erase(it);
  }
  done.wait();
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
        if (it->second.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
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
    it->second.wait();
  idBitmap_.fill(0);
}

// The exported entry points forward to the process's instance.

void HttpInit::InitHttp(HttpCallback globalCallback, HttpLogFunc log, HttpInitType type) {
  HttpInitImpl::GetInstance()->InitHttp(std::move(globalCallback), log, type);
}

void HttpInit::InitHttp(HttpCallback globalCallback, HttpLogCallback log, HttpInitType type) {
  SetLogCallback(std::move(log));
  HttpInitImpl::GetInstance()->InitHttp(std::move(globalCallback), &ForwardLog, type);
}

void HttpInit::UnInit() {
  HttpInitImpl::GetInstance()->UnInit();
}
