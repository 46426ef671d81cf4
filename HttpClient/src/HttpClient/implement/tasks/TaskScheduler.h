#ifndef HTTPCLIENT_IMPLEMENT_TASKS_TASKSCHEDULER_H_
#define HTTPCLIENT_IMPLEMENT_TASKS_TASKSCHEDULER_H_

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "HttpClient/HttpTypes.h"
#include "HttpClient/implement/helpers/Event.h"

class CompletionQueue;

// The loop thread of a task manager. The loop sleeps until woken, then calls the manager's
// pass; a wake-up that comes during a pass brings another pass, so no change is missed,
// and a loop that nothing wakes costs no processor time. Once a stop is asked the loop calls
// the manager's finish (which cleans up and reports what is left) and ends.
//
// Locks, outermost first: loopMutex_ (Start, Stop, and the manager's begin under it), then
// whatever the manager's begin, pass and finish take (the pass and the finish run on the loop
// thread with no scheduler lock held), then the wake-up event's lock, which is innermost.
class TaskScheduler {
 public:
  // Tasks that may run at once; urgent tasks start regardless.
  static constexpr size_t kMaxRunning = 5;
  static bool MayStart(size_t running, bool urgent) { return urgent || running < kMaxRunning; }

  // What counts against the limit: tasks whose run is under way or started.
  template <typename TaskMap>
  static size_t CountRunning(const TaskMap& tasks) {
    size_t count = 0;
    for (const auto& entry : tasks) {
      if (entry.second->IsRunningOrStarting())
        ++count;
    }
    return count;
  }

  // An operation on one registered task, called under the manager's table lock: HttpNotInit
  // while the manager is stopped, HttpTaskNotFound for a key it does not hold, else what
  // `operation` answers for the task.
  template <typename TaskMap, typename Operation>
  static HttpCode OnTask(bool stopped,
                         TaskMap& tasks,
                         const typename TaskMap::key_type& key,
                         Operation&& operation) {
    if (stopped)
      return HttpNotInit;
    auto it = tasks.find(key);
    if (it == tasks.end())
      return HttpTaskNotFound;
    return operation(*it->second);
  }

  TaskScheduler() = default;
  // Stops the loop.
  ~TaskScheduler();
  TaskScheduler(const TaskScheduler&) = delete;
  TaskScheduler& operator=(const TaskScheduler&) = delete;

  // Takes the notification queue, calls `begin`, then starts the loop thread with a first
  // pass; false (nothing called or started) when the loop runs already. `begin` runs under
  // the loop lock, before any pass.
  bool Start(const std::function<void()>& begin,
             std::function<void()> pass,
             std::function<void()> finish);
  // Start for a manager whose table answers HttpNotInit while `stopped` (guarded by
  // `tableMutex`): `begin` opens the table again.
  bool Start(std::mutex& tableMutex,
             bool& stopped,
             std::function<void()> pass,
             std::function<void()> finish) {
    const auto begin = [&tableMutex, &stopped] {
      std::lock_guard<std::mutex> lock(tableMutex);
      stopped = false;
    };
    return Start(begin, std::move(pass), std::move(finish));
  }
  // Asks the loop to end and waits until it has, its finish included. Nothing when it does
  // not run.
  void Stop();
  // Asks for another pass.
  void Wake() { wakeUp_->Signal(); }
  // Wake for tasks, which may outlive the scheduler: it holds the wake-up weakly.
  std::function<void()> Waker() const;
  // Passes made so far; lets tests see that an idle loop makes none.
  uint64_t passes() const { return passes_.load(); }
  // Where the manager's completions go, for its pass and finish. Held from Start on, so that
  // a manager stopped at process end still reaches a live queue whatever the order of
  // destruction.
  CompletionQueue& completions() const { return *completions_; }

 private:
  void Loop(const std::function<void()>& pass, const std::function<void()>& finish);

  // Automatic: each wait of the loop takes the signals sent since the last one.
  const std::shared_ptr<Event> wakeUp_ = std::make_shared<Event>(Event::Reset::kAutomatic);
  std::atomic<bool> stopRequested_{false};
  std::atomic<uint64_t> passes_{0};
  std::mutex loopMutex_;
  std::unique_ptr<std::thread> loopThread_;  // guarded by loopMutex_
  // Written under loopMutex_ before the loop starts; read by the loop.
  std::shared_ptr<CompletionQueue> completions_;
};

// Makes the transfers of a manager made now end at exit before its destructor joins its
// tasks' threads.
void EndTransfersAtExitBeforeManager();

// The process-wide manager of type `Manager`, made on first use.
template <typename Manager>
std::shared_ptr<Manager> ManagerInstance() {
  static std::mutex mutex;
  static std::shared_ptr<Manager> instance;
  std::lock_guard<std::mutex> lock(mutex);
  if (!instance) {
    instance = std::make_shared<Manager>();
    EndTransfersAtExitBeforeManager();
  }
  return instance;
}

// The thread of one task's runs: each run on a new thread, started after the previous one
// has been joined. Joining from the run thread itself (a run that dropped the last reference
// to its task) detaches instead, as joining itself cannot work.
//
// Locks: its own lock is held while a run is joined, so a run reaches its own RunThread only
// once nobody else can (its task's last reference gone); no other lock is taken under it.
class RunThread {
 public:
  RunThread() = default;
  // Joins the current run.
  ~RunThread();
  RunThread(const RunThread&) = delete;
  RunThread& operator=(const RunThread&) = delete;

  // Waits for the previous run, then runs `body` on a new thread.
  void Start(std::function<void()> body);
  // Waits for the current run to end.
  void Join();

 private:
  void JoinLocked();

  std::mutex mutex_;
  std::unique_ptr<std::thread> thread_;  // guarded by mutex_
};

#endif  // HTTPCLIENT_IMPLEMENT_TASKS_TASKSCHEDULER_H_
