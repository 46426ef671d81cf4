#ifndef HTTPCLIENT_IMPLEMENT_HTTPDOWNLOADMANAGER_H_
#define HTTPCLIENT_IMPLEMENT_HTTPDOWNLOADMANAGER_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "HttpClient/HttpDownload.h"
#include "HttpClient/HttpTypes.h"

class HttpDownloadTask;
class HttpInitImpl;

// The download manager behind HttpDownload: asynchronous tasks keyed by URL, at most
// kMaxRunning of them running at once (urgent ones excepted), started, cleaned up and reported
// by one loop thread. A finished task is removed and reported exactly once through PushMsg.
//
// The loop sleeps while nothing happens: it wakes when a task changes state or an operation
// arrives, so a paused task costs no processor time.
//
// Locks, outermost first: loopMutex_ (StartLoop, StopLoop), tableMutex_ (every operation, a
// loop pass, Clean), a task's own locks. The wake-up lock is innermost: nothing is taken while
// it is held, and task state changes take it from any thread.
class HttpDownloadManager {
 public:
  static constexpr size_t kMaxRunning = 5;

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
  // The same, but a task still running at `deadline` is stopped and ends as TaskStopped: the
  // transfer notices the stop at its next progress callback, which libcurl makes about once a
  // second even while no byte arrives. Not exported; for callers linked with the library.
  HttpCode StartTask_sync(const HttpFileInfoTag& fileInfo,
                          HttpTaskInfo& taskInfo,
                          std::chrono::steady_clock::time_point deadline);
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
  uint64_t PassCountForTesting() const { return passes_.load(); }

 private:
  // Wake-ups of the loop, counted so none is lost between a pass and the wait after it.
  struct Wakeup {
    std::mutex mutex;
    std::condition_variable cond;
    uint64_t generation = 0;  // guarded by mutex

    void Signal();
    uint64_t Current();
    // Returns once the generation differs from `seen`.
    void WaitPast(uint64_t seen);
    // The same, but returns at `deadline` at the latest; false then.
    bool WaitPastUntil(uint64_t seen, std::chrono::steady_clock::time_point deadline);
  };

  using TaskMap = std::map<std::string, std::shared_ptr<HttpDownloadTask>>;

  void Loop();
  // Reports and removes the task. Needs tableMutex_. Returns the next position.
  TaskMap::iterator Clean(TaskMap::iterator it);

  const std::shared_ptr<Wakeup> wakeup_ = std::make_shared<Wakeup>();

  std::mutex loopMutex_;
  std::unique_ptr<std::thread> loopThread_;  // guarded by loopMutex_
  // Where completions go. Held from StartLoop on, so the queue outlives a loop that is still
  // cleaning up at process end.
  std::shared_ptr<HttpInitImpl> init_;  // written under loopMutex_ before the loop starts

  std::mutex tableMutex_;
  std::atomic<bool> stopRequested_{true};  // written under tableMutex_
  std::atomic<uint64_t> passes_{0};
  bool stopped_ = true;                  // guarded by tableMutex_
  TaskMap tasks_;                        // guarded by tableMutex_
  std::set<std::string> busyFileNames_;  // guarded by tableMutex_
};

#endif  // HTTPCLIENT_IMPLEMENT_HTTPDOWNLOADMANAGER_H_
