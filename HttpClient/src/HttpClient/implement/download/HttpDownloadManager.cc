/*
 * Runs downloads in two ways: registered in a table and driven by the scheduler's loop, or on
 * behalf of a caller that blocks until the end. A registered task gets its thread from a loop
 * pass, and a later pass removes it and queues its completion; the blocking path creates, waits
 * for and drops its own task without entering it in the table. Both reserve the file name in one
 * shared set, so they refuse each other's names. The table, that set and the stopped flag change
 * under one mutex.
 */
#include "HttpClient/implement/download/HttpDownloadManager.h"

#include <utility>

#include "HttpClient/implement/download/HttpDownloadTask.h"
#include "HttpClient/implement/engine/CurlGlobal.h"
#include "HttpClient/implement/helpers/Event.h"
#include "HttpClient/implement/helpers/HttpLogger.h"
#include "HttpClient/implement/notify/CompletionQueue.h"
#include "HttpClient/implement/request/TransferError.h"

namespace {

// A paused task is not final: it stays registered until it is resumed, stopped or the loop ends.
bool IsFinalState(HttpTaskCode code) {
  return code == TaskMd5Failed || code == TaskFailed || code == TaskStopped ||
         code == TaskSucceeded || code == TaskFileExists;
}

}  // namespace

std::shared_ptr<HttpDownloadManager> HttpDownloadManager::GetInstance() {
  return ManagerInstance<HttpDownloadManager>();
}

HttpDownloadManager::HttpDownloadManager() {
  AcquireCurlGlobal();
}

HttpDownloadManager::~HttpDownloadManager() {
  // The loop's end joins the thread of each registered task, so this must come before libcurl's
  // global state is released.
  StopLoop();
  ReleaseCurlGlobal();
}

size_t HttpDownloadManager::RunningCount() {
  std::lock_guard<std::mutex> lock(tableMutex_);
  return TaskScheduler::CountRunning(tasks_);
}

HttpCode HttpDownloadManager::StartTask(const HttpFileInfoTag& fileInfo,
                                        const HttpCallback& callback) {
  std::lock_guard<std::mutex> lock(tableMutex_);
  if (stopped_)
    return HttpNotInit;
  std::string saveDir;
  std::string fileName;
  HttpDownloadTask::ResolveTarget(fileInfo, saveDir, fileName);
  // Names are compared without their directory, so "same.bin" is refused even for another URL and
  // another folder. The lock spans check and insertion, so two callers cannot both pass with one
  // name.
  if (tasks_.count(fileInfo.url) || busyFileNames_.count(fileName))
    return HttpTaskExists;

  auto task = std::make_shared<HttpDownloadTask>(fileInfo, callback);
  task->SetStateObserver(scheduler_.Waker());
  tasks_[fileInfo.url] = task;
  busyFileNames_.insert(fileName);
  HTTP_LOG(1) << "StartTask,url:" << fileInfo.url << " |originMD5:" << fileInfo.originMD5
              << " |savePath:" << saveDir << " |saveFileName:" << fileName
              << " |certPath:" << fileInfo.certPath;
  // No thread starts here; the woken loop starts it in Pass once there is room.
  task->Resume();
  scheduler_.Wake();
  return HttpOk;
}

HttpCode HttpDownloadManager::StartTask_sync(const HttpFileInfoTag& fileInfo,
                                             HttpTaskInfo& taskInfo) {
  return StartTask_sync(fileInfo, taskInfo, SyncLimits());
}

HttpCode HttpDownloadManager::StartTask_sync(const HttpFileInfoTag& fileInfo,
                                             HttpTaskInfo& taskInfo,
                                             const SyncLimits& limits,
                                             SyncOutcome* outcome) {
  const std::chrono::steady_clock::time_point deadline = limits.deadline;
  std::string saveDir;
  std::string fileName;
  HttpDownloadTask::ResolveTarget(fileInfo, saveDir, fileName);
  {
    // Held only to reserve the name, so the loop and other operations go on during the download.
    // The task never enters tasks_: it takes none of the running places, and PauseTask or StopTask
    // cannot reach it.
    std::lock_guard<std::mutex> lock(tableMutex_);
    if (stopped_) {
      SetThreadError({HttpErrorOther, "download manager not running"});
      return HttpNotInit;
    }
    if (busyFileNames_.count(fileName)) {
      SetThreadError({HttpErrorOther, "a file of that name is being downloaded"});
      return HttpTaskExists;
    }
    busyFileNames_.insert(fileName);
  }

  auto task = std::make_shared<HttpDownloadTask>(fileInfo, HttpCallback());
  task->SetSizeLimit(limits.maxFileBytes);
  task->SetMaxReceiveRate(limits.maxBytesPerSecond);
  HTTP_LOG(1) << "StartTask,url:" << fileInfo.url << " |originMD5:" << fileInfo.originMD5
              << " |savePath:" << saveDir << " |saveFileName:" << fileName
              << " |certPath:" << fileInfo.certPath;
  const bool limited = deadline != std::chrono::steady_clock::time_point::max();
  // Every change of the task's state wakes the wait for its end or its deadline.
  const auto changed = std::make_shared<Event>(Event::Reset::kAutomatic);
  // The observer shares ownership of the event, so a late signal never hits a destroyed one.
  // Without a deadline nobody waits on it and JoinThread does all the waiting.
  if (limited)
    task->SetStateObserver([changed] { changed->Signal(); });
  task->Resume();
  task->StartThread();
  bool deadlinePassed = false;
  while (limited && !IsFinalState(task->state())) {
    if (!changed->WaitUntil(deadline)) {
      // A link too slow for one run finishes over several: what arrived is kept.
      if (!IsFinalState(task->state()) && task->StopKeepingFile()) {
        // Set only if the stop took effect: a task that ends just as time runs out keeps its own
        // result.
        deadlinePassed = true;
        HTTP_LOG(2) << "sync task stopped at its deadline, partial file kept:" << fileInfo.url;
      }
      break;
    }
  }
  task->JoinThread();

  {
    std::lock_guard<std::mutex> lock(tableMutex_);
    busyFileNames_.erase(fileName);
  }
  task->GetInfo(taskInfo);
  SetThreadError(task->FinalError(taskInfo.taskCode));
  if (limits.keepPartialOnFailure && task->state() == TaskFailed && !task->SizeLimitExceeded())
    task->StopKeepingFile();
  if (outcome) {
    outcome->sizeLimitExceeded = task->SizeLimitExceeded();
    // Over its size limit nothing is kept, whenever that was found.
    outcome->deadlinePassed = deadlinePassed && !task->SizeLimitExceeded();
  }
  // Dropping the only reference removes the partial file of a task that did not succeed,
  // unless it was stopped at its deadline or is kept for another host.
  task.reset();
  return HttpOk;
}

template <typename Operation>
HttpCode HttpDownloadManager::WithTask(const std::string& url, Operation&& operation) {
  // Held while the operation runs, so the loop cannot clean the task up in the middle of it.
  std::lock_guard<std::mutex> lock(tableMutex_);
  return TaskScheduler::OnTask(stopped_, tasks_, url, std::forward<Operation>(operation));
}

HttpCode HttpDownloadManager::PauseTask(const std::string& url, bool pause) {
  return WithTask(url, [this, pause](HttpDownloadTask& task) {
    const bool done = pause ? task.Pause() : task.Resume();
    scheduler_.Wake();
    // HttpTaskNotFound also answers a registered task whose state did not allow the change.
    return done ? HttpOk : HttpTaskNotFound;
  });
}

HttpCode HttpDownloadManager::StopTask(const std::string& url, bool unused) {
  return WithTask(url, [this, unused](HttpDownloadTask& task) {
    const bool done = task.Stop(unused);
    // The stopped task stays registered until the pass woken here cleans it up and reports it.
    scheduler_.Wake();
    return done ? HttpOk : HttpTaskNotFound;
  });
}

HttpCode HttpDownloadManager::GetTaskInfo(const std::string& url, HttpTaskInfo& taskInfo) {
  return WithTask(url, [&taskInfo](HttpDownloadTask& task) {
    task.GetInfo(taskInfo);
    return HttpOk;
  });
}

HttpCode HttpDownloadManager::GetAllTaskInfo(std::map<const std::string, HttpTaskInfo>& taskInfos) {
  std::lock_guard<std::mutex> lock(tableMutex_);
  if (stopped_)
    return HttpNotInit;
  for (const auto& [url, task] : tasks_) {
    HttpTaskInfo info;
    task->GetInfo(info);
    taskInfos.insert_or_assign(info.url, info);
  }
  return HttpOk;
}

void HttpDownloadManager::StartLoop() {
  // Both callbacks lock tableMutex_ themselves, and it is not recursive, so they must be called
  // without it.
  scheduler_.Start(
      tableMutex_, stopped_, [this] { Pass(); }, [this] { Finish(); });
}

void HttpDownloadManager::StopLoop() {
  scheduler_.Stop();
}

void HttpDownloadManager::Pass() {
  std::lock_guard<std::mutex> lock(tableMutex_);
  // Counted once, then raised for each start below: with a limit of five, four running and two
  // ordinary tasks waiting, the first start makes five and the second keeps waiting.
  size_t running = TaskScheduler::CountRunning(tasks_);
  for (auto it = tasks_.begin(); it != tasks_.end();) {
    const HttpTaskCode state = it->second->state();
    if (IsFinalState(state)) {
      it = Clean(it);
      continue;
    }
    if (it->second->FailsWithoutRequest()) {
      // Its run ends at once without a request: it waits for no place.
      it->second->StartThreadIfWaiting();
    } else if (TaskScheduler::MayStart(running, it->second->urgent()) &&
               it->second->StartThreadIfWaiting()) {
      // Room is tested before StartThreadIfWaiting, because that call really starts the thread.
      ++running;
    }
    ++it;
  }
}

void HttpDownloadManager::Finish() {
  std::lock_guard<std::mutex> lock(tableMutex_);
  for (auto it = tasks_.begin(); it != tasks_.end();)
    it = Clean(it);
  tasks_.clear();
  busyFileNames_.clear();
  // Set under the same lock that emptied the table, so no StartTask can slip a task in that nobody
  // would clean up.
  stopped_ = true;
}

// The info is taken before Stop, so a download cut off by shutdown is reported as TaskRunning, not
// TaskStopped. The join happens under tableMutex_: a task's thread must never take that mutex, or
// both would wait forever.
HttpDownloadManager::TaskMap::iterator HttpDownloadManager::Clean(TaskMap::iterator it) {
  std::shared_ptr<HttpDownloadTask> task = it->second;
  const HttpCallback callback = task->callback();
  HttpTaskInfo info;
  task->GetInfo(info);

  task->Stop();
  task->JoinThread();
  const HttpErrorInfo error = task->FinalError(info.taskCode);
  it = tasks_.erase(it);
  // This must equal the name StartTask reserved through ResolveTarget; otherwise it would stay
  // busy and later downloads of it would be refused.
  busyFileNames_.erase(info.fileName);

  HTTP_LOG(1) << "clean task,url:" << info.url << " |file:" << info.filePath
              << " |code:" << static_cast<int32_t>(info.taskCode)
              << " |response code:" << info.responseCode;
  // The last reference goes here: the task removes its partial file before the completion
  // is queued, so a callback never sees a half-written file that is about to vanish.
  task.reset();
  scheduler_.completions().PushMsg(info.url, info.filePath, info.taskCode, nullptr, callback,
                                   error);
  return it;
}
