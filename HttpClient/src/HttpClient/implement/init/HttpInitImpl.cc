/*
 * Brings the library's threads and managers up and down under one mutex. InitHttp installs the log
 * sink and global callback first, then starts the queue, the registry and the managers its type
 * selects. UnInit goes by the type stored last: it stops those managers, then the threads, then
 * saves the cookies. The destructor stops only the threads.
 */
#include "HttpClient/implement/init/HttpInitImpl.h"

#include <utility>

#include "HttpClient/implement/download/HttpDownloadManager.h"
#include "HttpClient/implement/engine/TransferEngine.h"
#include "HttpClient/implement/helpers/HttpLogger.h"
#include "HttpClient/implement/upload/HttpUploadManager.h"

namespace {

// The download manager is concerned by types 1 and 3, the upload manager by 2 and 3; other
// values start neither. These bit tests are part of the exported contract.
bool ConcernsDownload(HttpInitType type) {
  // Setting bit 1 leaves 3 only for 1 and 3: 0 gives 2, and 7 stays 7.
  return (static_cast<int32_t>(type) | 2) == 3;
}

bool ConcernsUpload(HttpInitType type) {
  // Clearing bit 0 leaves 2 only for 2 and 3: 1 gives 0, and 6 stays 6.
  return (static_cast<int32_t>(type) & ~1) == 2;
}

HttpInitImpl::ManagerControl ProcessManagers() {
  HttpInitImpl::ManagerControl control;
  control.startDownload = [] { HttpDownloadManager::GetInstance()->StartLoop(); };
  control.stopDownload = [] { HttpDownloadManager::GetInstance()->StopLoop(); };
  control.startUpload = [] { HttpUploadManager::GetInstance()->StartLoop(); };
  control.stopUpload = [] { HttpUploadManager::GetInstance()->StopLoop(); };
  return control;
}

}  // namespace

std::shared_ptr<HttpInitImpl> HttpInitImpl::GetInstance() {
  static std::mutex mutex;
  static std::shared_ptr<HttpInitImpl> instance;
  std::lock_guard<std::mutex> lock(mutex);
  if (!instance) {
    instance = std::make_shared<HttpInitImpl>(CompletionQueue::GetInstance());
    TransferEngine::RunShutdownAtExitBeforeNow();
  }
  return instance;
}

HttpInitImpl::HttpInitImpl() : HttpInitImpl(std::make_shared<CompletionQueue>()) {}

// The registry takes the member `*queue_`, since the parameter `queue` has been moved from by
// then.
HttpInitImpl::HttpInitImpl(std::shared_ptr<CompletionQueue> queue)
    : managers_(ProcessManagers()), queue_(std::move(queue)), registry_(*queue_) {}

HttpInitImpl::~HttpInitImpl() {
  std::lock_guard<std::mutex> lock(initMutex_);
  StopThreadsLocked();
}

void HttpInitImpl::InitHttp(HttpCallback globalCallback, HttpLogFunc log, HttpInitType type) {
  if (log)
    SetLogFunc(log);
  // Tested before the move, after which the callback's state is unspecified. The log line below
  // already goes to a sink installed above.
  const bool empty = !globalCallback;
  queue_->SetGlobalCallback(std::move(globalCallback));
  if (empty)
    HTTP_LOG(1) << "global callback is NULL";

  std::lock_guard<std::mutex> lock(initMutex_);
  running_.store(true);
  queue_->Start();
  registry_.Start();
  // Replaces the earlier type rather than adding to it: after 2 and then 1, UnInit stops only the
  // download manager.
  initType_ = type;
  if (ConcernsDownload(type))
    managers_.startDownload();
  if (ConcernsUpload(type))
    managers_.startUpload();
}

void HttpInitImpl::InitHttp(HttpCallback globalCallback, HttpLogCallback log, HttpInitType type) {
  SetLogCallback(std::move(log));
  // ForwardLog is never null, so even an empty `log` displaces an earlier plain sink and silences
  // the output.
  InitHttp(std::move(globalCallback), &ForwardLog, type);
}

void HttpInitImpl::UnInit() {
  std::lock_guard<std::mutex> lock(initMutex_);
  // Without an earlier InitHttp the type is still InitAll, so both stops run.
  if (ConcernsDownload(initType_))
    managers_.stopDownload();
  if (ConcernsUpload(initType_))
    managers_.stopUpload();
  StopThreadsLocked();
  // Every request has ended: the jar is written now rather than a few seconds later.
  TransferEngine::Get().SaveCookies();
}

void HttpInitImpl::StopThreadsLocked() {
  running_.store(false);
  // No request registers from here on, so that none outlives the registry's final wait.
  registry_.StopAccepting();
  queue_->Stop();
  registry_.Stop();
}

void HttpInitImpl::SetManagerControlForTesting(ManagerControl control) {
  std::lock_guard<std::mutex> lock(initMutex_);
  managers_ = std::move(control);
}
