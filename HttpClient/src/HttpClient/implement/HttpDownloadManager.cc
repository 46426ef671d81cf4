/*
 * Creates the download manager on the first GetInstance call, under a lock, and hands every caller
 * that same shared object.
 */
#include "HttpClient/implement/HttpDownloadManager.h"

#include <mutex>

std::shared_ptr<HttpDownloadManager> HttpDownloadManager::GetInstance() {
  static std::mutex mutex;
  static std::shared_ptr<HttpDownloadManager> instance;
  std::lock_guard<std::mutex> lock(mutex);
  if (!instance)
    instance = std::make_shared<HttpDownloadManager>();
  return instance;
}

void HttpDownloadManager::StartLoop() {}

void HttpDownloadManager::StopLoop() {}
