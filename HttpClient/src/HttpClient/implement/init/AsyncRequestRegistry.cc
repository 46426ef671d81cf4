#include "HttpClient/implement/init/AsyncRequestRegistry.h"

#include <bit>
#include <chrono>
#include <utility>

#include "HttpClient/implement/engine/TransferEngine.h"
#include "HttpClient/implement/notify/CompletionQueue.h"
#include "HttpClient/implement/request/HttpRequestImpl.h"
#include "HttpClient/implement/request/TransferError.h"

AsyncRequestRegistry::~AsyncRequestRegistry() {
  Stop();
}

void AsyncRequestRegistry::Start() {
  if (reapThread_.joinable())
    return;
  {
    std::lock_guard<std::mutex> lock(taskMutex_);
    acceptingTasks_ = true;
    reaping_ = true;
  }
  reapThread_ = std::thread(&AsyncRequestRegistry::ReapLoop, this);
}

void AsyncRequestRegistry::StopAccepting() {
  {
    std::lock_guard<std::mutex> lock(taskMutex_);
    acceptingTasks_ = false;
    reaping_ = false;
  }
  taskCond_.notify_all();
}

void AsyncRequestRegistry::Stop() {
  StopAccepting();
  if (reapThread_.joinable()) {
    reapThread_.join();
  } else {
    // No reap thread (never started): requests cannot exist, but keep the promise that
    // nothing registered outlives this call.
    WaitAllTasks();
  }
  // Requests taken out of the registry by Join may still run; their completions use this
  // registry.
  std::unique_lock<std::mutex> flightLock(flightMutex_);
  flightCond_.wait(flightLock, [this] { return inFlight_ == 0; });
}

void AsyncRequestRegistry::LeaveFlight() {
  std::lock_guard<std::mutex> lock(flightMutex_);
  --inFlight_;
  // Notified under the lock: once it is released the registry may be destroyed.
  flightCond_.notify_all();
}

int32_t AsyncRequestRegistry::AddTask(AsyncRequest request) {
  std::lock_guard<std::mutex> lock(taskMutex_);
  if (!acceptingTasks_)
    return -1;
  for (uint32_t word = 0; word < kIdWords; ++word) {
    if (idBitmap_[word] == ~0u)
      continue;
    const uint32_t bit = static_cast<uint32_t>(std::countr_one(idBitmap_[word]));
    const int32_t id = static_cast<int32_t>(word * 32 + bit);
    auto finished = std::make_shared<Event>(Event::Reset::kManual);
    {
      std::lock_guard<std::mutex> flightLock(flightMutex_);
      ++inFlight_;
    }
    TransferEngine::Completion done =
        [this, finished, url = request.url, kind = request.kind, response = request.response,
         callback = std::move(request.callback)](CURLcode result, CurlHandle handle) {
          // The transfer's end leaves its error as this thread's; the callback gets it.
          HttpRequestImpl::FinishTransfer(result, handle, url, response);
          completions_.PushMsg(url, std::string(), kind, response, callback, ThreadError());
          finished->Signal();
          LeaveFlight();  // last: the registry may go once it is done
        };
    if (!TransferEngine::Get().Start(request.handle, std::move(done))) {
      LeaveFlight();
      return -1;  // the handle is released with `request`
    }
    idBitmap_[word] |= 1u << bit;
    tasks_.emplace(id, std::move(finished));
    taskCond_.notify_one();
    return id;
  }
  return -1;
}

void AsyncRequestRegistry::Join(int32_t id) {
  std::shared_ptr<Event> finished;
  {
    std::lock_guard<std::mutex> lock(taskMutex_);
    auto it = tasks_.find(id);
    if (it == tasks_.end())
      return;
    idBitmap_[id / 32] &= ~(1u << (id % 32));
    finished = std::move(it->second);
    tasks_.erase(it);
  }
  finished->Wait();
}

size_t AsyncRequestRegistry::TaskCount() {
  std::lock_guard<std::mutex> lock(taskMutex_);
  return tasks_.size();
}

void AsyncRequestRegistry::ReapLoop() {
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(taskMutex_);
      taskCond_.wait(lock, [this] { return !reaping_ || !tasks_.empty(); });
      if (!reaping_)
        break;
      for (auto it = tasks_.begin(); it != tasks_.end();) {
        if (it->second->IsSignaled()) {
          idBitmap_[it->first / 32] &= ~(1u << (it->first % 32));
          it = tasks_.erase(it);
        } else {
          ++it;
        }
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  WaitAllTasks();
}

void AsyncRequestRegistry::WaitAllTasks() {
  std::lock_guard<std::mutex> lock(taskMutex_);
  for (auto it = tasks_.begin(); it != tasks_.end(); it = tasks_.erase(it))
    it->second->Wait();
  idBitmap_.fill(0);
}
