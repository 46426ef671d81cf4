#include "HttpClient/implement/engine/CurlHandlePool.h"

#include <utility>

CurlHandlePool::CurlHandlePool(size_t capacity) : capacity_(capacity) {}

CurlHandlePool::~CurlHandlePool() {
  for (CURL* curl : idle_)
    curl_easy_cleanup(curl);
  for (CURL* curl : retired_)
    curl_easy_cleanup(curl);
}

CurlHandle CurlHandlePool::Take() {
  CURL* curl = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (phase_ != Phase::kOpen)
      return {};
    if (!idle_.empty()) {
      curl = idle_.back();
      idle_.pop_back();
    }
    ++out_;
  }
  if (!curl)
    curl = curl_easy_init();
  if (!curl) {
    std::lock_guard<std::mutex> lock(mutex_);
    --out_;
    returned_.notify_all();
    return {};
  }
  return CurlHandle(curl, this);
}

void CurlHandlePool::Return(CURL* curl) {
  // Back to the defaults before anyone else can take it, so that no option of this transfer
  // (its callbacks, their data, the body) reaches the next one. Connections, DNS answers and
  // TLS sessions stay. curl_easy_reset does not free the list of cookie files (libcurl 7.88),
  // so that is cleared first; the cookies themselves are the share's and stay.
  curl_easy_setopt(curl, CURLOPT_COOKIEFILE, nullptr);
  curl_easy_reset(curl);
  CURL* release = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    switch (phase_) {
      case Phase::kOpen:
        idle_.push_back(curl);
        if (idle_.size() > capacity_) {
          release = idle_.front();
          idle_.erase(idle_.begin());
        }
        break;
      case Phase::kClosing:
        release = curl;
        break;
      case Phase::kClosed:
        retired_.push_back(curl);
        break;
    }
    if (!release) {
      --out_;
      returned_.notify_all();
      return;
    }
  }
  // Outside the lock, as closing connections may take a moment (TLS close, socket
  // shutdown); counted as out until done, so that Close does not end meanwhile.
  curl_easy_cleanup(release);
  std::lock_guard<std::mutex> lock(mutex_);
  --out_;
  returned_.notify_all();
}

bool CurlHandlePool::Close(std::chrono::milliseconds limit) {
  std::vector<CURL*> idle;
  bool allBack = false;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (phase_ == Phase::kOpen)
      phase_ = Phase::kClosing;
    allBack = returned_.wait_for(lock, limit, [this] { return out_ == 0; });
    phase_ = Phase::kClosed;
    idle.swap(idle_);
  }
  for (CURL* curl : idle)
    curl_easy_cleanup(curl);
  return allBack;
}

size_t CurlHandlePool::IdleCountForTesting() {
  std::lock_guard<std::mutex> lock(mutex_);
  return idle_.size();
}
