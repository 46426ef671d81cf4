#ifndef HTTPCLIENT_IMPLEMENT_DOWNLOAD_HTTPDOWNLOADMANAGER_H_
#define HTTPCLIENT_IMPLEMENT_DOWNLOAD_HTTPDOWNLOADMANAGER_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "HttpClient/HttpDownload.h"
#include "HttpClient/HttpTypes.h"
#include "HttpClient/implement/UpdaterAccess.h"
#include "HttpClient/implement/tasks/TaskScheduler.h"

class HttpDownloadTask;

// The download manager behind HttpDownload: asynchronous tasks keyed by URL, at most
// TaskScheduler::kMaxRunning of them running at once (urgent ones excepted), started, cleaned
// up and reported by the scheduler's loop. A finished task is removed and reported exactly
// once through PushMsg.
//
// The loop sleeps while nothing happens: it wakes when a task changes state or an operation
// arrives, so a paused task costs no processor time.
//
// Locks, outermost first: the scheduler's loop lock (StartLoop, StopLoop), tableMutex_ (every
// operation, a loop pass, Clean), a task's own locks, the wake-up lock (innermost: task state
// changes take it from any thread).
class HttpDownloadManager {
 public:
  static std::shared_ptr<HttpDownloadManager> GetInstance();

  HttpDownloadManager();
  // Stops the loop, which cleans up and reports every task still registered.
  virtual ~HttpDownloadManager();
  HttpDownloadManager(const HttpDownloadManager&) = delete;
  HttpDownloadManager& operator=(const HttpDownloadManager&) = delete;

  // Tasks in state 2 or 3, and those started that have not left state 1 yet. Takes the table
  // lock itself.
  virtual size_t RunningCount();

  // Every operation answers HttpNotInit while the loop is not running.
  HttpCode StartTask(const HttpFileInfoTag& fileInfo, const HttpCallback& callback);
  // Runs one task on its own thread while the caller waits; no completion callback.
  HttpCode StartTask_sync(const HttpFileInfoTag& fileInfo, HttpTaskInfo& taskInfo);
  // Bounds of a synchronous task, and what it ran into (UpdaterAccess.h, which reaches this
  // through StartDownloadSync).
  using SyncLimits = SyncDownloadLimits;
  using SyncOutcome = SyncDownloadOutcome;
  HttpCode StartTask_sync(const HttpFileInfoTag& fileInfo,
                          HttpTaskInfo& taskInfo,
                          const SyncLimits& limits,
                          SyncOutcome* outcome = nullptr);
  HttpCode PauseTask(const std::string& url, bool pause);
  HttpCode StopTask(const std::string& url, bool unused);
  HttpCode GetTaskInfo(const std::string& url, HttpTaskInfo& taskInfo);
  // Fills the entry of every registered task; other entries of the map stay.
  HttpCode GetAllTaskInfo(std::map<const std::string, HttpTaskInfo>& taskInfos);

  // Called by InitHttp / UnInit. StopLoop cleans up and reports every task (with the state it
  // had) and leaves the manager answering HttpNotInit until the next StartLoop.
  void StartLoop();
  void StopLoop();

  // Passes the loop has made so far; lets tests see that an idle loop makes none.
  uint64_t PassCountForTesting() const { return scheduler_.passes(); }

 private:
  using TaskMap = std::map<std::string, std::shared_ptr<HttpDownloadTask>>;

  // TaskScheduler::OnTask for `url`, under tableMutex_.
  template <typename Operation>
  HttpCode WithTask(const std::string& url, Operation&& operation);
  // One pass of the loop: cleans up finished tasks and starts waiting ones within the limit.
  void Pass();
  // The loop's end: cleans up and reports every task.
  void Finish();
  // Reports and removes the task. Needs tableMutex_. Returns the next position.
  TaskMap::iterator Clean(TaskMap::iterator it);

  std::mutex tableMutex_;
  bool stopped_ = true;                  // guarded by tableMutex_
  TaskMap tasks_;                        // guarded by tableMutex_
  std::set<std::string> busyFileNames_;  // guarded by tableMutex_

  // Last, so that its loop has ended before the table goes.
  TaskScheduler scheduler_;
};

#endif  // HTTPCLIENT_IMPLEMENT_DOWNLOAD_HTTPDOWNLOADMANAGER_H_
