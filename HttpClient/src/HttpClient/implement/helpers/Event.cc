/*
 * Keeps one flag under a mutex; both waits test the flag itself, so a spurious wake-up just sleeps
 * again.
 */
#include "HttpClient/implement/helpers/Event.h"

void Event::Signal() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    signaled_ = true;
  }
  // Wakes all waiters, but with kAutomatic the first to lock clears the flag and the rest wait on.
  cond_.notify_all();
}

bool Event::IsSignaled() {
  std::lock_guard<std::mutex> lock(mutex_);
  return signaled_;
}

void Event::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  cond_.wait(lock, [this] { return signaled_; });
  if (reset_ == Reset::kAutomatic)
    signaled_ = false;
}

bool Event::WaitUntil(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!cond_.wait_until(lock, deadline, [this] { return signaled_; }))
    return false;
  if (reset_ == Reset::kAutomatic)
    signaled_ = false;
  return true;
}
