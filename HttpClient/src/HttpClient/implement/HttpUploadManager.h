#ifndef HTTPCLIENT_IMPLEMENT_HTTPUPLOADMANAGER_H_
#define HTTPCLIENT_IMPLEMENT_HTTPUPLOADMANAGER_H_

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "HttpClient/HttpDownload.h"
#include "HttpClient/HttpTypes.h"
#include "HttpClient/HttpUpload.h"

class HttpInitImpl;
class HttpUploadTask;

// Runs upload tasks from one loop thread, at most kMaxRunning at a time (urgent tasks
// start regardless), and reports every task once, when it has finished (or at shutdown),
// through the notification queue. Tasks are keyed by their file path.
//
// The loop sleeps on its wake-up condition between passes and makes a pass only when
// something changed: a task was submitted or stopped, a run ended, or a stop of the loop
// was asked.
//
// Locks, outermost first: loopMutex_ (StartLoop/StopLoop), tableMutex_ (every operation,
// a whole pass, Clean), a task's own locks, then wakeMutex_, which is innermost and is the
// only one a task's run thread takes (through Wake), so Clean may wait for a run while
// holding the table lock.
class HttpUploadManager {
 public:
  static constexpr int kMaxRunning = 5;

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
  virtual int RunningCount();

  // The operations behind HttpUpload; HttpNotInit while the loop does not run.
  HttpCode StartTask(const HttpUploadInfoTag& info, const HttpCallback& callback);
  HttpCode StopTask(const std::string& filePath);
  HttpCode GetTaskInfo(const std::string& filePath, HttpTaskInfo& info);

 private:
  void Loop();
  void Pass();
  // Stops, waits for and removes `it`'s task and queues its completion. Holds tableMutex_.
  void Clean(std::map<std::string, std::shared_ptr<HttpUploadTask>>::iterator it);
  // Asks the loop for another pass.
  void Wake();

  std::mutex loopMutex_;
  std::unique_ptr<std::thread> loopThread_;  // guarded by loopMutex_
  // Where completions go. Held from StartLoop on, so that a manager stopped at process end
  // still reaches a live notification queue whatever the order of destruction.
  std::shared_ptr<HttpInitImpl> init_;  // written by StartLoop before the loop thread starts

  std::mutex tableMutex_;
  bool stopped_ = true;                                           // guarded by tableMutex_
  std::map<std::string, std::shared_ptr<HttpUploadTask>> tasks_;  // guarded by tableMutex_

  std::mutex wakeMutex_;
  std::condition_variable wakeCond_;  // used with wakeMutex_
  bool stopRequested_ = true;         // guarded by wakeMutex_
  bool passDue_ = false;              // guarded by wakeMutex_
};

#endif  // HTTPCLIENT_IMPLEMENT_HTTPUPLOADMANAGER_H_
