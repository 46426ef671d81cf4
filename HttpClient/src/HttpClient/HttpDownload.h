#ifndef HTTPCLIENT_HTTPDOWNLOAD_H_
#define HTTPCLIENT_HTTPDOWNLOAD_H_

#include <cstdint>
#include <map>
#include <string>

#include "HttpClient/HttpExport.h"
#include "HttpClient/HttpTypes.h"

// What to download. Built by the caller; the library copies what it needs.
struct HttpFileInfoTag {
  std::string url;             // address of the file, also the task's key
  std::string certPath;        // CA file that verifies the TLS peer
  std::string savePath;        // target directory (system code page)
  std::string saveFileName;    // target file name (system code page)
  std::string savePathUtf8;    // target directory (UTF-8)
  std::string saveFileNameUtf8;  // target file name (UTF-8); when set, wins over the above
  std::string originMD5;       // expected MD5: hex, Base64 of the digest or of the hex text
  std::string cookie;          // cookie text sent with the request
  std::map<std::string, std::string> extra;  // carried along, not consulted
  bool urgent = false;         // may start even when five tasks run
  bool cover = false;          // an existing target without resume file may be replaced
};

// A snapshot of one task.
class HttpTaskInfo {
 public:
  std::string url;
  std::string filePath;
  std::string fileName;
  std::string certPath;
  std::string cookie;
  HttpTaskCode taskCode = TaskWaiting;
  std::map<std::string, std::string> extra;
  char reserved[8] = {};
  double progress = 0;
  uint64_t downloadedSize = 0;
  uint64_t totalSize = 0;
  int64_t responseCode = 0;
};

class HTTPCLIENT_EXPORT HttpDownload {
 public:
  static HttpCode StartTask(const HttpFileInfoTag& fileInfo, const HttpCallback& callback);
  static HttpCode StartTask_sync(const HttpFileInfoTag& fileInfo, HttpTaskInfo& taskInfo);
  static HttpCode PauseTask(const std::string& url, bool pause);
  static HttpCode StopTask(const std::string& url, bool unused);
  static HttpCode GetTaskInfo(const std::string& url, HttpTaskInfo& taskInfo);
  static HttpCode GetAllTaskInfo(std::map<const std::string, HttpTaskInfo>& taskInfos);
};

#endif  // HTTPCLIENT_HTTPDOWNLOAD_H_
