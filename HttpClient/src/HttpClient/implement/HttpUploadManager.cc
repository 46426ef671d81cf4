#include "HttpClient/implement/HttpUploadManager.h"

#include "HttpClient/implement/CurlGlobal.h"
#include "HttpClient/implement/HttpInitImpl.h"
#include "HttpClient/implement/HttpLogger.h"
#include "HttpClient/implement/HttpUploadTask.h"
#include "HttpClient/implement/TransferEngine.h"

std::shared_ptr<HttpUploadManager> HttpUploadManager::GetInstance() {
  static std::mutex mutex;
  static std::shared_ptr<HttpUploadManager> instance;
  std::lock_guard<std::mutex> lock(mutex);
  if (!instance) {
    instance = std::make_shared<HttpUploadManager>();
    // Its tasks' transfers end before its destructor joins their threads at exit.
    TransferEngine::RunShutdownAtExitBeforeNow();
  }
  return instance;
}

HttpUploadManager::HttpUploadManager() {
  AcquireCurlGlobal();
}

// The loop ends first, so no pass can touch the table while it is cleared.
HttpUploadManager::~HttpUploadManager() {
  StopLoop();
  tasks_.clear();
  ReleaseCurlGlobal();
}

void HttpUploadManager::StartLoop() {
  std::lock_guard<std::mutex> loopLock(loopMutex_);
  if (loopThread_)
    return;
  init_ = HttpInitImpl::GetInstance();
  {
    std::lock_guard<std::mutex> wakeLock(wakeMutex_);
    stopRequested_ = false;
    passDue_ = false;
  }
  loopThread_ = std::make_unique<std::thread>(&HttpUploadManager::Loop, this);
  std::lock_guard<std::mutex> tableLock(tableMutex_);
  stopped_ = false;
}

void HttpUploadManager::StopLoop() {
  std::lock_guard<std::mutex> loopLock(loopMutex_);
  if (!loopThread_)
    return;
  {
    std::lock_guard<std::mutex> wakeLock(wakeMutex_);
    stopRequested_ = true;
  }
  wakeCond_.notify_all();
  loopThread_->join();
  loopThread_.reset();
}

int HttpUploadManager::RunningCount() {
  std::lock_guard<std::mutex> lock(tableMutex_);
  int count = 0;
  for (const auto& [key, task] : tasks_) {
    const HttpTaskCode state = task->state();
    if (state == TaskRunning || (state == TaskWaiting && task->run_active()))
      ++count;
  }
  return count;
}

HttpCode HttpUploadManager::StartTask(const HttpUploadInfoTag& info, const HttpCallback& callback) {
  {
    std::lock_guard<std::mutex> lock(tableMutex_);
    if (stopped_)
      return HttpNotInit;
    if (tasks_.count(info.filePath))
      return HttpTaskExists;
    auto task = std::make_shared<HttpUploadTask>(info, callback, [this] { Wake(); });
    task->Requeue();
    tasks_.emplace(info.filePath, std::move(task));
    HTTP_LOG(1) << "StartTask,url:" << info.url << " |filePath:" << info.filePath
                << " |certPath:" << info.certPath << " |urgent:" << info.urgent;
  }
  Wake();
  return HttpOk;
}

HttpCode HttpUploadManager::StopTask(const std::string& filePath) {
  {
    std::lock_guard<std::mutex> lock(tableMutex_);
    if (stopped_)
      return HttpNotInit;
    auto it = tasks_.find(filePath);
    if (it == tasks_.end() || !it->second->Stop())
      return HttpTaskNotFound;
  }
  Wake();
  return HttpOk;
}

HttpCode HttpUploadManager::GetTaskInfo(const std::string& filePath, HttpTaskInfo& info) {
  std::lock_guard<std::mutex> lock(tableMutex_);
  if (stopped_)
    return HttpNotInit;
  auto it = tasks_.find(filePath);
  if (it == tasks_.end())
    return HttpTaskNotFound;
  it->second->GetInfo(info);
  return HttpOk;
}

void HttpUploadManager::Wake() {
  {
    std::lock_guard<std::mutex> lock(wakeMutex_);
    passDue_ = true;
  }
  wakeCond_.notify_all();
}

void HttpUploadManager::Loop() {
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(wakeMutex_);
      wakeCond_.wait(lock, [this] { return passDue_ || stopRequested_; });
      if (stopRequested_)
        break;
      passDue_ = false;
    }
    Pass();
  }
  std::lock_guard<std::mutex> lock(tableMutex_);
  while (!tasks_.empty())
    Clean(tasks_.begin());
  stopped_ = true;
}

void HttpUploadManager::Pass() {
  int running = RunningCount();
  std::lock_guard<std::mutex> lock(tableMutex_);
  for (auto it = tasks_.begin(); it != tasks_.end();) {
    auto current = it++;
    HttpUploadTask& task = *current->second;
    switch (task.state()) {
      case TaskFailed:
      case TaskStopped:
      case TaskSucceeded:
        Clean(current);
        break;
      case TaskWaiting:
        if (task.run_active())
          break;  // started in an earlier pass, its run has not begun yet
        if (running < kMaxRunning || task.urgent()) {
          task.StartThread();
          ++running;
        }
        break;
      case TaskNew:
      case TaskRunning:
      case TaskDownloaded:
      case TaskPaused:
        break;
      default:
        // Not produced by uploads: back to the queue, and another pass to start it.
        if (task.Requeue())
          Wake();
        break;
    }
  }
}

void HttpUploadManager::Clean(std::map<std::string, std::shared_ptr<HttpUploadTask>>::iterator it) {
  std::shared_ptr<HttpUploadTask> task = it->second;
  const HttpCallback callback = task->callback();
  HttpTaskInfo snapshot;
  task->GetInfo(snapshot);
  task->Stop();
  HttpResponseInfoTag* response = task->JoinThread();
  tasks_.erase(it);
  init_->PushMsg(snapshot.url, snapshot.filePath, snapshot.taskCode, response, callback);
}
