/*
 * Runs a manager's passes on one loop thread, and a task's runs one after another on a thread of
 * their own. Start launches Loop, which alternates a pass with a wait on the wake-up event; Stop
 * and the wakers reach it through that event.
 */
#include "HttpClient/implement/tasks/TaskScheduler.h"

#include <utility>

#include "HttpClient/implement/engine/TransferEngine.h"
#include "HttpClient/implement/notify/CompletionQueue.h"

void EndTransfersAtExitBeforeManager() {
  TransferEngine::RunShutdownAtExitBeforeNow();
}

TaskScheduler::~TaskScheduler() {
  Stop();
}

bool TaskScheduler::Start(const std::function<void()>& begin,
                          std::function<void()> pass,
                          std::function<void()> finish) {
  std::lock_guard<std::mutex> lock(loopMutex_);
  if (loopThread_)
    return false;
  completions_ = CompletionQueue::GetInstance();
  begin();
  // Cleared before the thread exists: a flag left true by an earlier Stop would send Loop straight
  // to finish.
  stopRequested_ = false;
  loopThread_ = std::make_unique<std::thread>(
      [this, pass = std::move(pass), finish = std::move(finish)] { Loop(pass, finish); });
  return true;
}

void TaskScheduler::Stop() {
  std::lock_guard<std::mutex> lock(loopMutex_);
  if (!loopThread_)
    return;
  // Set before the signal; otherwise the loop could wake, see no stop and wait again, and the join
  // would not return.
  stopRequested_ = true;
  wakeUp_->Signal();
  loopThread_->join();
  loopThread_.reset();
}

std::function<void()> TaskScheduler::Waker() const {
  std::weak_ptr<Event> weak = wakeUp_;
  return [weak] {
    if (const std::shared_ptr<Event> strong = weak.lock())
      strong->Signal();
  };
}

void TaskScheduler::Loop(const std::function<void()>& pass, const std::function<void()>& finish) {
  // The first pass comes at once: work may have been queued before the loop ran.
  while (!stopRequested_) {
    ++passes_;
    pass();
    wakeUp_->Wait();
  }
  finish();
}

RunThread::~RunThread() {
  Join();
}

void RunThread::Start(std::function<void()> body) {
  std::lock_guard<std::mutex> lock(mutex_);
  JoinLocked();
  thread_ = std::make_unique<std::thread>(std::move(body));
}

void RunThread::Join() {
  std::lock_guard<std::mutex> lock(mutex_);
  JoinLocked();
}

void RunThread::JoinLocked() {
  if (!thread_)
    return;
  if (thread_->get_id() == std::this_thread::get_id())
    thread_->detach();
  else
    thread_->join();
  // By now the thread is joined or detached; destroying a joinable std::thread would end the
  // process.
  thread_.reset();
}
