/*
 * Forwards each call to the download manager, the download task, the resumable upload or the
 * logger, and hands back what comes of it. Nothing is kept here between calls: limits, outcome and
 * policy go on as given, and the upload object lives for one call only.
 */
#include "HttpClient/implement/UpdaterAccess.h"

#include <atomic>

#include "HttpClient/implement/download/HttpDownloadManager.h"
#include "HttpClient/implement/download/HttpDownloadTask.h"
#include "HttpClient/implement/helpers/HttpLogger.h"
#include "HttpClient/implement/upload/HttpUploadResume.h"

// The capped request lives in HttpGetCapped.cc; the rest reaches the managers and tasks.

HttpCode StartDownloadSync(const HttpFileInfoTag& fileInfo,
                           HttpTaskInfo& taskInfo,
                           const SyncDownloadLimits& limits,
                           SyncDownloadOutcome* outcome) {
  return HttpDownloadManager::GetInstance()->StartTask_sync(fileInfo, taskInfo, limits, outcome);
}

void SetDownloadRetryPolicyForTesting(const DownloadRetryPolicy& policy) {
  HttpDownloadTask::SetRetryPolicyForTesting(policy);
}

bool UploadResumablyForTesting(const std::string& token,
                               const std::string& url,
                               const std::string& filePath,
                               const std::string& infoPath) {
  // The const state stays TaskRunning for the whole upload. All three are declared before
  // `upload`, so they are destroyed after it.
  const std::atomic<HttpTaskCode> state{TaskRunning};
  std::atomic<uint64_t> uploaded{0};
  std::atomic<uint64_t> total{0};
  HttpUploadResume upload(token, state, uploaded, total, url, filePath, infoPath, nullptr);
  return upload.Upload();
}

void SetLogSinkForTesting(HttpLogFunc sink) {
  SetLogFunc(sink);
}
