#ifndef HTTPCLIENT_IMPLEMENT_UPLOAD_HTTPUPLOADMANAGER_H_
#define HTTPCLIENT_IMPLEMENT_UPLOAD_HTTPUPLOADMANAGER_H_

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "HttpClient/HttpDownload.h"
#include "HttpClient/HttpTypes.h"
#include "HttpClient/HttpUpload.h"
#include "HttpClient/implement/tasks/TaskScheduler.h"

class HttpUploadTask;

// Runs upload tasks from the scheduler's loop, at most TaskScheduler::kMaxRunning at a time
// (urgent tasks start regardless), and reports every task once, when it has finished (or at
// shutdown), through the notification queue. Tasks are keyed by their file path.
//
// The loop sleeps between passes and makes a pass only when something changed: a task was
// submitted or stopped, a run ended, or a stop of the loop was asked.
//
// Locks, outermost first: the scheduler's loop lock (StartLoop/StopLoop), tableMutex_ (every
// operation, a whole pass, Clean), a task's own locks, then the wake-up lock, which is
// innermost and is the only one a task's run thread takes (when its run ends), so Clean may
// wait for a run while holding the table lock.
class HttpUploadManager {
 public:
  static std::shared_ptr<HttpUploadManager> GetInstance();

  HttpUploadManager();
  virtual ~HttpUploadManager();
  HttpUploadManager(const HttpUploadManager&) = delete;
  HttpUploadManager& operator=(const HttpUploadManager&) = delete;

  // Called by InitHttp / UnInit for the types that concern uploads; both do nothing when
  // the loop already runs (StartLoop) or does not run (StopLoop). StopLoop returns after
  // every task has been stopped, waited for and reported.
  void StartLoop();
  void StopLoop();
  // Tasks whose run is under way (state TaskRunning, or started and not yet running).
  virtual size_t RunningCount();

  // The operations behind HttpUpload; HttpNotInit while the loop does not run.
  HttpCode StartTask(const HttpUploadInfoTag& info, const HttpCallback& callback);
  HttpCode StopTask(const std::string& filePath);
  HttpCode GetTaskInfo(const std::string& filePath, HttpTaskInfo& info);

 private:
  void Pass();
  // The loop's end: stops, waits for and reports every task.
  void Finish();
  // Stops, waits for and removes `it`'s task and queues its completion. Holds tableMutex_.
  void Clean(std::map<std::string, std::shared_ptr<HttpUploadTask>>::iterator it);

  std::mutex tableMutex_;
  bool stopped_ = true;                                           // guarded by tableMutex_
  std::map<std::string, std::shared_ptr<HttpUploadTask>> tasks_;  // guarded by tableMutex_

  // Last, so that its loop has ended before the table goes.
  TaskScheduler scheduler_;
};

#endif  // HTTPCLIENT_IMPLEMENT_UPLOAD_HTTPUPLOADMANAGER_H_
