#include "HttpClient/HttpDownload.h"

#include "HttpClient/implement/download/HttpDownloadManager.h"

HttpCode HttpDownload::StartTask(const HttpFileInfoTag& fileInfo, const HttpCallback& callback) {
  return HttpDownloadManager::GetInstance()->StartTask(fileInfo, callback);
}

HttpCode HttpDownload::StartTask_sync(const HttpFileInfoTag& fileInfo, HttpTaskInfo& taskInfo) {
  return HttpDownloadManager::GetInstance()->StartTask_sync(fileInfo, taskInfo);
}

HttpCode HttpDownload::PauseTask(const std::string& url, bool pause) {
  return HttpDownloadManager::GetInstance()->PauseTask(url, pause);
}

HttpCode HttpDownload::StopTask(const std::string& url, bool unused) {
  return HttpDownloadManager::GetInstance()->StopTask(url, unused);
}

HttpCode HttpDownload::GetTaskInfo(const std::string& url, HttpTaskInfo& taskInfo) {
  return HttpDownloadManager::GetInstance()->GetTaskInfo(url, taskInfo);
}

HttpCode HttpDownload::GetAllTaskInfo(std::map<const std::string, HttpTaskInfo>& taskInfos) {
  return HttpDownloadManager::GetInstance()->GetAllTaskInfo(taskInfos);
}
