#ifndef HTTPCLIENT_HTTPTYPES_H_
#define HTTPCLIENT_HTTPTYPES_H_

// The vocabulary shared by the library and its callers. Field order and the numbers of the
// enumerations are part of the exported interface: callers build these records and test
// the numbers, so neither may change.

#include <cstdint>
#include <functional>
#include <map>
#include <string>

// One request. Owned by the caller; the library only reads it, during the call.
class HttpRequestInfo {
 public:
  HttpRequestInfo() = default;
  HttpRequestInfo(const std::string& requestUrl, int32_t timeoutSeconds)
      : url(requestUrl), connectTimeout(timeoutSeconds) {}

  // Complete URL, query string included; handed to the transport unchanged.
  std::string url;
  // Header fields, sent one line each in key order. "Content-Length" also sets the body
  // size and "Cookies" the cookie text. For a multipart POST these are the form fields.
  std::map<std::string, std::string> headers;
  // Body for the methods that send one; for CONNECT the proxy credentials "user:password".
  std::string postData;
  // Seconds allowed to connect; 0 keeps the transport's default.
  int32_t connectTimeout = 0;
};

// What came back. The library only appends to `header` and `body`, so pass a fresh record
// per request. `responseCode` is written only when a transfer completed.
struct HttpResponseInfoTag {
  // Status of the last response (after redirects); keeps the caller's value when the
  // transfer failed, so set it (0 by default) before the request and test it after.
  long responseCode = 0;
  // Every header line received, in arrival order and with its line end, those of redirect
  // responses included.
  std::string header;
  std::string body;  // the body bytes, as received
};

// What HttpInit::InitHttp starts besides the notification thread: the download manager,
// the upload manager, or both. Any other value starts neither.
enum HttpInitType : int32_t {
  InitDownload = 1,
  InitUpload = 2,
  InitAll = 3,
};

// Results of the HttpDownload and HttpUpload operations.
enum HttpCode : int32_t {
  HttpNotInit = 0,
  HttpOk = 1,
  HttpTaskExists = 2,
  HttpTaskNotFound = 3,
};

// 0 to 9: states of download and upload tasks. 10 to 17: the kind of an asynchronous
// request, reported to its callback whatever the outcome.
enum HttpTaskCode : int32_t {
  TaskNew = 0,
  TaskWaiting = 1,
  TaskRunning = 2,
  TaskDownloaded = 3,
  TaskMd5Failed = 4,
  TaskFailed = 5,
  TaskPaused = 6,
  TaskStopped = 7,
  TaskSucceeded = 8,
  TaskFileExists = 9,
  RequestPut = 10,
  RequestPost = 11,
  RequestGet = 12,
  RequestDelete = 13,
  RequestConnect = 14,
  RequestTrace = 15,
  RequestOptions = 16,
  RequestHead = 17,
};

// Completion of an asynchronous request, a download or an upload: (url, file, code,
// response). `response` may be null. Completions are called on the library's notification
// thread, one at a time and in the order they happened. A callback may use the library
// (start requests, query downloads) but must not call HttpInit::InitHttp or UnInit; a slow
// one holds up every later completion. An exception must not leave it.
using HttpCallback = std::function<void(const std::string& url, const std::string& file,
                                        HttpTaskCode code, HttpResponseInfoTag* response)>;

// Log sinks: (file, line, function, level, message). Level 1 is an ordinary event, 2 a
// failure, 3 a failure to write an upload resume file. `file` is the name of the library's
// source file (without folders) and `function` the name of the function that logs; the
// strings are valid only during the call. The library filters nothing and writes no log of
// its own: what to keep is the sink's choice. See HttpInit::InitHttp for the threads it
// runs on.
using HttpLogFunc = void (*)(const char* file, int32_t line, const char* function,
                             int32_t level, const char* message);
using HttpLogCallback = std::function<void(const std::string& file, const int& line,
                                           const std::string& function, const int& level,
                                           const std::string& message)>;

#endif  // HTTPCLIENT_HTTPTYPES_H_
