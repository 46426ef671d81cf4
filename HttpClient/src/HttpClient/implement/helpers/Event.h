#ifndef HTTPCLIENT_IMPLEMENT_HELPERS_EVENT_H_
#define HTTPCLIENT_IMPLEMENT_HELPERS_EVENT_H_

#include <chrono>
#include <condition_variable>
#include <mutex>

// A signal that one thread sends and others wait for, never lost: a Signal before the wait
// makes the wait return at once. With Reset::kAutomatic a wait that returns takes the signal
// (a wake-up: one Signal, one return); with Reset::kManual it stays signalled for good (a
// "done": every wait returns from then on). Its lock is innermost: Signal may be called from
// any thread while holding any other lock.
class Event {
 public:
  enum class Reset { kManual, kAutomatic };

  explicit Event(Reset reset) : reset_(reset) {}
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Signal();
  // Whether it is signalled now; takes nothing.
  bool IsSignaled();
  // Returns once signalled.
  void Wait();
  // The same, but returns false at `deadline` when no signal came.
  bool WaitUntil(std::chrono::steady_clock::time_point deadline);

 private:
  const Reset reset_;
  std::mutex mutex_;
  std::condition_variable cond_;
  bool signaled_ = false;  // guarded by mutex_
};

#endif  // HTTPCLIENT_IMPLEMENT_HELPERS_EVENT_H_
