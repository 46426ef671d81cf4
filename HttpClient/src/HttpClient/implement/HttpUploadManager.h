#ifndef HTTPCLIENT_IMPLEMENT_HTTPUPLOADMANAGER_H_
#define HTTPCLIENT_IMPLEMENT_HTTPUPLOADMANAGER_H_

#include <memory>

// Placeholder until the upload manager lands: InitHttp and UnInit start and stop it here.
class HttpUploadManager {
 public:
  static std::shared_ptr<HttpUploadManager> GetInstance();
  virtual ~HttpUploadManager() = default;

  void StartLoop();
  void StopLoop();
};

#endif  // HTTPCLIENT_IMPLEMENT_HTTPUPLOADMANAGER_H_
