#include "HttpClient/implement/HttpUploadManager.h"

#include <mutex>

std::shared_ptr<HttpUploadManager> HttpUploadManager::GetInstance() {
  static std::mutex mutex;
  static std::shared_ptr<HttpUploadManager> instance;
  std::lock_guard<std::mutex> lock(mutex);
  if (!instance)
    instance = std::make_shared<HttpUploadManager>();
  return instance;
}

void HttpUploadManager::StartLoop() {}

void HttpUploadManager::StopLoop() {}
