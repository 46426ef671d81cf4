/*
 * Forwards the upload calls to the manager that GetInstance returns and the default URL calls to
 * free functions, keeping no state here.
 */
#include "HttpClient/HttpUpload.h"

#include "HttpClient/implement/upload/HttpUploadManager.h"
#include "HttpClient/implement/upload/HttpUploadTask.h"

HttpCode HttpUpload::StartTask(const HttpUploadInfoTag& info, const HttpCallback& callback) {
  return HttpUploadManager::GetInstance()->StartTask(info, callback);
}

HttpCode HttpUpload::StopTask(const std::string& filePath) {
  return HttpUploadManager::GetInstance()->StopTask(filePath);
}

HttpCode HttpUpload::GetTaskInfo(const std::string& filePath, HttpTaskInfo& taskInfo) {
  return HttpUploadManager::GetInstance()->GetTaskInfo(filePath, taskInfo);
}

// The leading :: selects the free function; without it the name would find this member, which
// would call itself.
void HttpUpload::SetDefaultUploadUrl(const std::string& url) {
  ::SetDefaultUploadUrl(url);
}

std::string HttpUpload::GetDefaultUploadUrl() {
  return ::GetDefaultUploadUrl();
}
