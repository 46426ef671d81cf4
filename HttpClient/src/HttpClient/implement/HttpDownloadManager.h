#ifndef HTTPCLIENT_IMPLEMENT_HTTPDOWNLOADMANAGER_H_
#define HTTPCLIENT_IMPLEMENT_HTTPDOWNLOADMANAGER_H_

#include <memory>

// Placeholder until the download manager lands: InitHttp and UnInit start and stop it here.
class HttpDownloadManager {
 public:
  static std::shared_ptr<HttpDownloadManager> GetInstance();
  virtual ~HttpDownloadManager() = default;

  void StartLoop();
  void StopLoop();
};

#endif  // HTTPCLIENT_IMPLEMENT_HTTPDOWNLOADMANAGER_H_
