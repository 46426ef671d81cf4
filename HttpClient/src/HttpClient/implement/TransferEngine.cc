#include "HttpClient/implement/TransferEngine.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <unordered_map>
#include <utility>

#include "HttpClient/implement/CurlGlobal.h"
#include "HttpClient/implement/HttpLogger.h"

namespace {

// How often the jar is written while transfers end.
constexpr auto kCookieSaveInterval = std::chrono::seconds(2);
// The longest the event thread sleeps; libcurl wakes it sooner for its own timers.
constexpr int kMaxPollMs = 1000;

void ShutdownAtExit() {
  TransferEngine::Get().Shutdown();
}

}  // namespace

TransferEngine& TransferEngine::Get() {
  // Never destroyed: handles of objects destroyed after the exit handler still detach from
  // the share. Shutdown releases the thread, the connections and the multi handle.
  static TransferEngine* const engine = new TransferEngine();
  return *engine;
}

void TransferEngine::RunShutdownAtExitBeforeNow() {
  // atexit handlers and static destructors run in the reverse order of their registration;
  // Shutdown is idempotent, so registering it again only moves it later in that order.
  std::atexit(&ShutdownAtExit);
}

TransferEngine::TransferEngine() {
  // The global initialisation comes first: the TLS library registers its own exit teardown
  // inside it, and the handler registered after it runs before that teardown. The engine
  // keeps this reference for the life of the process.
  const int global = AcquireCurlGlobal();
  if (global != 0)
    HTTP_LOG(1) << "curl_global_init failed:" << curl_easy_strerror(static_cast<CURLcode>(global));
  RunShutdownAtExitBeforeNow();

  share_ = curl_share_init();
  if (share_) {
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &TransferEngine::LockShared);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &TransferEngine::UnlockShared);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  } else {
    HTTP_LOG(1) << "curl_share_init failed";
  }
  jar_ = std::make_unique<CookieJar>(share_);

  multi_ = curl_multi_init();
  if (!multi_) {
    HTTP_LOG(1) << "curl_multi_init failed";
    stopping_ = true;  // every transfer fails at once
    return;
  }
  thread_ = std::thread(&TransferEngine::Loop, this);
}

void TransferEngine::LockShared(CURL*, curl_lock_data data, curl_lock_access, void* self) {
  static_cast<TransferEngine*>(self)->shareLocks_[static_cast<size_t>(data)].lock();
}

void TransferEngine::UnlockShared(CURL*, curl_lock_data data, void* self) {
  static_cast<TransferEngine*>(self)->shareLocks_[static_cast<size_t>(data)].unlock();
}

bool TransferEngine::Start(CurlHandle& handle, Completion done) {
  jar_->LoadOnce();
  std::lock_guard<std::mutex> lock(mutex_);
  if (stopping_)
    return false;
  pending_.push_back(Transfer{std::move(handle), std::move(done)});
  // Under mutex_: Shutdown frees the multi handle only after it has set stopping_.
  curl_multi_wakeup(multi_);
  return true;
}

CURLcode TransferEngine::Perform(CurlHandle& handle) {
  struct Waiter {
    std::mutex mutex;
    std::condition_variable cond;
    bool done = false;  // guarded by mutex
    CURLcode result = CURLE_OK;
    CurlHandle handle;
  } waiter;
  const bool started = Start(handle, [&waiter](CURLcode result, CurlHandle ended) {
    std::lock_guard<std::mutex> lock(waiter.mutex);
    waiter.result = result;
    waiter.handle = std::move(ended);
    waiter.done = true;
    // Notified under the lock: the waiter lives on the caller's stack and may be gone as
    // soon as the lock is released.
    waiter.cond.notify_one();
  });
  if (!started)
    return CURLE_ABORTED_BY_CALLBACK;
  std::unique_lock<std::mutex> lock(waiter.mutex);
  waiter.cond.wait(lock, [&waiter] { return waiter.done; });
  handle = std::move(waiter.handle);
  return waiter.result;
}

void TransferEngine::SaveCookies() {
  jar_->Save();
}

bool TransferEngine::IsShutDown() {
  std::lock_guard<std::mutex> lock(mutex_);
  return stopping_;
}

void TransferEngine::Shutdown() {
  std::lock_guard<std::mutex> shutdownLock(shutdownMutex_);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_ && !thread_.joinable())
      return;
    stopping_ = true;
    if (multi_)
      curl_multi_wakeup(multi_);
  }
  if (thread_.joinable())
    thread_.join();
  jar_->Save();
  // Closes every cached connection (TLS shutdown included) while the TLS library is still
  // there.
  if (multi_) {
    curl_multi_cleanup(multi_);
    multi_ = nullptr;
  }
}

void TransferEngine::Loop() {
  std::unordered_map<CURL*, Transfer> running;
  bool cookiesMayHaveChanged = false;
  auto nextCookieSave = std::chrono::steady_clock::now() + kCookieSaveInterval;
  for (;;) {
    std::vector<Transfer> incoming;
    bool stopping = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      incoming.swap(pending_);
      stopping = stopping_;
    }
    for (Transfer& transfer : incoming) {
      CURL* easy = transfer.handle.get();
      const CURLMcode added = easy ? curl_multi_add_handle(multi_, easy) : CURLM_BAD_EASY_HANDLE;
      if (added != CURLM_OK) {
        HTTP_LOG(1) << "curl_multi_add_handle failed:" << curl_multi_strerror(added);
        transfer.done(CURLE_FAILED_INIT, std::move(transfer.handle));
        continue;
      }
      running.emplace(easy, std::move(transfer));
    }
    if (stopping) {
      for (auto& [easy, transfer] : running) {
        curl_multi_remove_handle(multi_, easy);
        transfer.done(CURLE_ABORTED_BY_CALLBACK, std::move(transfer.handle));
      }
      return;
    }

    int stillRunning = 0;
    curl_multi_perform(multi_, &stillRunning);
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
      if (message->msg != CURLMSG_DONE)
        continue;
      CURL* easy = message->easy_handle;
      const CURLcode result = message->data.result;
      curl_multi_remove_handle(multi_, easy);
      auto it = running.find(easy);
      if (it == running.end())
        continue;
      Transfer transfer = std::move(it->second);
      running.erase(it);
      transfer.done(result, std::move(transfer.handle));
      cookiesMayHaveChanged = true;
    }

    const auto now = std::chrono::steady_clock::now();
    if (now >= nextCookieSave) {
      if (cookiesMayHaveChanged)
        jar_->Save();
      cookiesMayHaveChanged = false;
      nextCookieSave = now + kCookieSaveInterval;
    }
    int waitMs = kMaxPollMs;
    if (cookiesMayHaveChanged) {
      const auto untilSave =
          std::chrono::duration_cast<std::chrono::milliseconds>(nextCookieSave - now);
      waitMs = static_cast<int>(std::min<long long>(waitMs, untilSave.count() + 1));
    }
    curl_multi_poll(multi_, nullptr, 0, waitMs, nullptr);
  }
}
