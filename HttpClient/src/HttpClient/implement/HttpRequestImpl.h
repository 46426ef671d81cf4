#ifndef HTTPCLIENT_IMPLEMENT_HTTPREQUESTIMPL_H_
#define HTTPCLIENT_IMPLEMENT_HTTPREQUESTIMPL_H_

#include <curl/curl.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "HttpClient/HttpTypes.h"

class HttpDownloadTask;

// The request layer: turns an HttpRequestInfo into a configured libcurl easy handle,
// performs the transfer on the calling thread and fills the caller's response record.
// Every failure is logged once at level 1 with the name of the function that saw it.
//
// Handle ownership: a handle made by InitCurl owns a small bundle of resources (the header
// list and the multipart form that the set-up routines build) which must outlive the
// transfer. The bundle hangs on the handle's CURLOPT_PRIVATE, so callers must not set
// CURLOPT_PRIVATE themselves, and must end every handle with HttpCurlPerform or
// ReleaseCurl, never with a bare curl_easy_cleanup.
class HttpRequestImpl {
 public:
  // The process-wide instance, made on first use. Holds one reference on libcurl's global
  // initialisation for as long as it lives.
  static std::shared_ptr<HttpRequestImpl> GetInstance();

  virtual ~HttpRequestImpl();
  HttpRequestImpl(const HttpRequestImpl&) = delete;
  HttpRequestImpl& operator=(const HttpRequestImpl&) = delete;

  // Performs the transfer and, with a response record, reads the status into it. Always
  // releases `curl` (it is null afterwards). True when libcurl reported no error; the
  // status may still be anything.
  virtual bool HttpCurlPerform(CURL*& curl, const std::string& url, HttpResponseInfoTag* response);

  // A handle for `url` with the options every request of this layer shares: the proxy (if
  // any), HTTP/1.1, a 60-second limit for the whole transfer, `connectTimeout` seconds to
  // connect (0: libcurl's default), no signals, redirects followed, TLS peers verified
  // against the system store or the CA file of SetCaFile, and the cookie file. With a
  // response record, body and header lines are appended to it; without, the body is
  // dropped. Null on failure (logged).
  CURL* InitCurl(const std::string& url, int32_t connectTimeout, HttpResponseInfoTag* response);

  // Sets `method` as the request method and, when `request` is given, its header lines (in
  // key order, plus "Expect:" to suppress 100-continue), its body ("Content-Length" cuts it)
  // and its "Cookies" text. On false the handle has been released.
  bool InitCurlPost(CURL*& curl, const std::string& method, const HttpRequestInfo* request);
  // CONNECT with basic proxy authentication `credentials` ("user:password"). On false the
  // handle has been released.
  bool InitCurlConnect(CURL*& curl, const std::string& credentials);
  // A multipart/form-data POST with one part per field, in key order. An empty field map
  // is refused. On false the handle (if any) has been released.
  bool InitCurlPostMulti(CURL*& curl, const std::map<std::string, std::string>& fields);
  // The download transfer of `task` (HttpRequestGetFile.cc): no overall time limit but the
  // low-speed rule (below 1 byte/s for 60 s ends it), the resume Range, the task's CA file
  // and cookie; the three callbacks receive only a weak reference. Header and progress
  // functions may be null. True when libcurl reported no error.
  bool HttpGetFile(std::weak_ptr<HttpDownloadTask> task,
                   curl_write_callback writeFunction,
                   curl_write_callback headerFunction,
                   curl_xferinfo_callback progressFunction);

  // Ends a handle made by InitCurl and frees what hangs on it; `curl` is null afterwards.
  // Null is allowed.
  static void ReleaseCurl(CURL*& curl);
  // Hands `list` to the handle: sets it as CURLOPT_HTTPHEADER and frees it (and any list
  // given before) when the handle is released. Returns libcurl's result.
  static CURLcode SetHeaderList(CURL* curl, curl_slist* list);

  // "host:port" for handles made afterwards; an empty host or port removes the proxy.
  void SetProxy(const std::string& host, const std::string& port);
  std::string GetProxy() const;
  // CA bundle for handles made afterwards; empty means the system store.
  void SetCaFile(const std::string& caFile);
  std::string GetCaFile() const;

 private:
  HttpRequestImpl();

  mutable std::mutex settingsMutex_;
  std::string proxy_;   // guarded by settingsMutex_
  std::string caFile_;  // guarded by settingsMutex_
};

// The cookie file every handle reads and writes: "cookie" in the current directory.
const char* CookieFilePath();
// Creates the cookie file owner-only (read and write for the owner alone) if it does not
// exist yet, so that libcurl, which keeps the mode of an existing jar, never writes session
// cookies into a file others can read. False, with the reason in `error`, when it could
// not be created; an existing file is left as it is and counts as success.
bool EnsureCookieFile(std::string* error);

#endif  // HTTPCLIENT_IMPLEMENT_HTTPREQUESTIMPL_H_
