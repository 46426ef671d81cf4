/*
 * Keeps the table of uploads and drives it from the scheduler's loop. Callers' threads only add a
 * task, ask it to stop or read its state under tableMutex_, and wake the loop after a change. The
 * loop's Pass starts waiting tasks and hands ended ones to Clean, which joins the run and queues
 * the completion. stopped_ starts out true and is set again by Finish, so tasks enter the table
 * only while the loop runs.
 */
#include "HttpClient/implement/upload/HttpUploadManager.h"

#include "HttpClient/implement/engine/CurlGlobal.h"
#include "HttpClient/implement/helpers/HttpLogger.h"
#include "HttpClient/implement/notify/CompletionQueue.h"
#include "HttpClient/implement/upload/HttpUploadTask.h"

std::shared_ptr<HttpUploadManager> HttpUploadManager::GetInstance() {
  return ManagerInstance<HttpUploadManager>();
}

HttpUploadManager::HttpUploadManager() {
  AcquireCurlGlobal();
}

HttpUploadManager::~HttpUploadManager() {
  // The loop ends first because its Finish still stops and reports tasks from the table; curl is
  // released only once no task is left to use it.
  StopLoop();
  tasks_.clear();
  ReleaseCurlGlobal();
}

void HttpUploadManager::StartLoop() {
  scheduler_.Start(
      tableMutex_, stopped_, [this] { Pass(); }, [this] { Finish(); });
}

void HttpUploadManager::StopLoop() {
  scheduler_.Stop();
}

size_t HttpUploadManager::RunningCount() {
  std::lock_guard<std::mutex> lock(tableMutex_);
  return TaskScheduler::CountRunning(tasks_);
}

HttpCode HttpUploadManager::StartTask(const HttpUploadInfoTag& info, const HttpCallback& callback) {
  {
    std::lock_guard<std::mutex> lock(tableMutex_);
    if (stopped_)
      return HttpNotInit;
    if (tasks_.count(info.filePath))
      return HttpTaskExists;
    auto task = std::make_shared<HttpUploadTask>(info, callback, scheduler_.Waker());
    // Pass skips TaskNew, so a task entering the table without being queued would stay there and
    // never start.
    task->Requeue();
    tasks_.emplace(info.filePath, std::move(task));
    HTTP_LOG(1) << "StartTask,url:" << info.url << " |filePath:" << info.filePath
                << " |certPath:" << info.certPath << " |urgent:" << info.urgent;
  }
  scheduler_.Wake();
  return HttpOk;
}

HttpCode HttpUploadManager::StopTask(const std::string& filePath) {
  HttpCode code;
  {
    std::lock_guard<std::mutex> lock(tableMutex_);
    // A task whose Stop() returns false is answered as not found even though its entry may still
    // await Clean, and the loop is not woken for it.
    code = TaskScheduler::OnTask(stopped_, tasks_, filePath, [](HttpUploadTask& task) {
      return task.Stop() ? HttpOk : HttpTaskNotFound;
    });
  }
  if (code == HttpOk)
    scheduler_.Wake();
  return code;
}

HttpCode HttpUploadManager::GetTaskInfo(const std::string& filePath, HttpTaskInfo& info) {
  std::lock_guard<std::mutex> lock(tableMutex_);
  return TaskScheduler::OnTask(stopped_, tasks_, filePath, [&info](HttpUploadTask& task) {
    task.GetInfo(info);
    return HttpOk;
  });
}

void HttpUploadManager::Finish() {
  std::lock_guard<std::mutex> lock(tableMutex_);
  while (!tasks_.empty())
    Clean(tasks_.begin());
  // Set under the same lock that emptied the table, so no StartTask can slip a task in between.
  stopped_ = true;
}

void HttpUploadManager::Pass() {
  std::lock_guard<std::mutex> lock(tableMutex_);
  // Counted once and raised for each start, so a single pass cannot exceed the limit.
  size_t running = TaskScheduler::CountRunning(tasks_);
  for (auto it = tasks_.begin(); it != tasks_.end();) {
    // Clean erases the entry, which invalidates only that iterator; stepping on beforehand keeps
    // the walk valid.
    auto current = it++;
    HttpUploadTask& task = *current->second;
    switch (task.state()) {
      case TaskFailed:
      case TaskStopped:
      case TaskSucceeded:
        Clean(current);
        break;
      case TaskWaiting:
        // A task started in an earlier pass whose run has not begun yet is not started again.
        if (TaskScheduler::MayStart(running, task.urgent()) && task.StartThreadIfWaiting())
          ++running;
        break;
      case TaskNew:
      case TaskRunning:
      case TaskDownloaded:
      case TaskPaused:
        break;
      default:
        // Not produced by uploads: back to the queue, and another pass to start it.
        if (task.Requeue())
          scheduler_.Wake();
        break;
    }
  }
}

void HttpUploadManager::Clean(std::map<std::string, std::shared_ptr<HttpUploadTask>>::iterator it) {
  std::shared_ptr<HttpUploadTask> task = it->second;
  const HttpCallback callback = task->callback();
  HttpTaskInfo snapshot;
  // Taken before Stop(), so the completion carries the state the task had: one cut off by Finish
  // is reported as TaskRunning, not TaskStopped.
  task->GetInfo(snapshot);
  task->Stop();
  HttpResponseInfoTag* response = task->JoinThread();
  const HttpErrorInfo error = task->FinalError(snapshot.taskCode);
  tasks_.erase(it);
  scheduler_.completions().PushMsg(snapshot.url, snapshot.filePath, snapshot.taskCode, response,
                                   callback, error);
}
