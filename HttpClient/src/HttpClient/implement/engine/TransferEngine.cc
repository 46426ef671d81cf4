#include "HttpClient/implement/engine/TransferEngine.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <unordered_map>
#include <utility>

#include "HttpClient/implement/engine/CurlGlobal.h"
#include "HttpClient/implement/helpers/HttpLogger.h"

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
    HTTP_LOG(1) << "curl_multi_init failed";  // asynchronous requests are refused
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

CurlHandle TransferEngine::TakeHandle(RunsOn runsOn) {
  return runsOn == RunsOn::kCallingThread ? callerHandles_.Take() : eventHandles_.Take();
}

bool TransferEngine::Start(CurlHandle& handle, Completion done) {
  jar_->LoadOnce();
  std::lock_guard<std::mutex> lock(mutex_);
  if (stopping_.load(std::memory_order_relaxed) || !multi_)
    return false;
  pending_.push_back(Transfer{std::move(handle), std::move(done)});
  // One wake-up per batch: the event thread takes every pending transfer when it wakes, and
  // a wake-up sent while it runs makes its next poll return at once. Under mutex_: Shutdown
  // frees the multi handle only after it has set stopping_.
  if (pending_.size() == 1)
    curl_multi_wakeup(multi_);
  return true;
}

CURLcode TransferEngine::Perform(CurlHandle& handle) {
  jar_->LoadOnce();
  if (IsShutDown())
    return CURLE_ABORTED_BY_CALLBACK;
  CURLcode rc = handle.Set(CURLOPT_NOPROGRESS, 0L);
  if (rc == CURLE_OK)
    rc = handle.Set(CURLOPT_XFERINFOFUNCTION, &TransferEngine::OnCallerProgress);
  if (rc == CURLE_OK)
    rc = handle.Set(CURLOPT_XFERINFODATA, &handle);
  if (rc == CURLE_OK)
    rc = curl_easy_perform(handle.get());
  cookiesMayHaveChanged_.store(true, std::memory_order_release);
  return rc;
}

int TransferEngine::OnCallerProgress(void* handle,
                                     curl_off_t dltotal,
                                     curl_off_t dlnow,
                                     curl_off_t ultotal,
                                     curl_off_t ulnow) {
  if (Get().IsShutDown())
    return 1;
  return static_cast<CurlHandle*>(handle)->CallProgress(dltotal, dlnow, ultotal, ulnow);
}

void TransferEngine::SaveCookies() {
  jar_->Save();
}

void TransferEngine::Shutdown() {
  std::lock_guard<std::mutex> shutdownLock(shutdownMutex_);
  if (shutDown_)
    return;
  shutDown_ = true;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_.store(true, std::memory_order_release);
    if (multi_)
      curl_multi_wakeup(multi_);
  }
  if (thread_.joinable())
    thread_.join();
  // The transfers on callers' threads see stopping_ in their progress function and end;
  // their handles come back to the pool and are cleaned up while the TLS library is still
  // there.
  if (!callerHandles_.Close(kCallerTransferLimit))
    HTTP_LOG(1) << "transfers still running at shutdown";
  // The event thread has ended every transfer of its own; handles still out are being set up
  // on callers' threads and are refused.
  eventHandles_.Close(std::chrono::milliseconds(100));
  jar_->Save();
  // Closes every cached connection (TLS shutdown included) while the TLS library is still
  // there.
  std::lock_guard<std::mutex> lock(mutex_);
  if (multi_) {
    curl_multi_cleanup(multi_);
    multi_ = nullptr;
  }
}

void TransferEngine::Loop() {
  std::unordered_map<CURL*, Transfer> running;
  auto nextCookieSave = std::chrono::steady_clock::now() + kCookieSaveInterval;
  for (;;) {
    std::vector<Transfer> incoming;
    bool stopping = false;
    {
      // Read together: once stopping_ is seen under mutex_, Start adds nothing more, so
      // every handed-over transfer is in `incoming` or `running`.
      std::lock_guard<std::mutex> lock(mutex_);
      incoming.swap(pending_);
      stopping = stopping_.load(std::memory_order_relaxed);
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
      cookiesMayHaveChanged_.store(true, std::memory_order_release);
    }

    // The jar is written at most every kCookieSaveInterval, and only when a transfer (here
    // or on a caller's thread) ended since the last write.
    const auto now = std::chrono::steady_clock::now();
    if (now >= nextCookieSave) {
      if (cookiesMayHaveChanged_.exchange(false, std::memory_order_acq_rel))
        jar_->Save();
      nextCookieSave = now + kCookieSaveInterval;
    }
    const auto untilSave =
        std::chrono::duration_cast<std::chrono::milliseconds>(nextCookieSave - now).count() + 1;
    const int waitMs = static_cast<int>(std::min<long long>(kMaxPollMs, untilSave));
    curl_multi_poll(multi_, nullptr, 0, waitMs, nullptr);
  }
}
