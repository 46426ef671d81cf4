#ifndef HTTPCLIENT_IMPLEMENT_REQUEST_HTTPREQUESTIMPL_H_
#define HTTPCLIENT_IMPLEMENT_REQUEST_HTTPREQUESTIMPL_H_

#include <curl/curl.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "HttpClient/HttpTypes.h"
#include "HttpClient/implement/engine/CurlHandle.h"
#include "HttpClient/implement/engine/TransferEngine.h"

// What one download transfer asks of the request layer (HttpGetFile): values only, so that
// the request layer knows nothing of the task that runs it.
struct FileTransfer {
  std::string url;
  // The bytes on disk and the file's full size: a range from the former when both are known.
  uint64_t downloadedSize = 0;
  uint64_t totalSize = 0;
  std::string validator;        // sent as If-Range with a range; empty: none
  uint64_t maxReceiveRate = 0;  // bytes per second; 0: no bound
  std::string certPath;         // the CA file of this transfer; empty: the process's
  std::string cookie;           // empty: none
  // The task's libcurl callbacks and what each of them receives (its weak reference).
  // Header and progress functions may be null.
  curl_write_callback writeFunction = nullptr;
  curl_write_callback headerFunction = nullptr;
  curl_xferinfo_callback progressFunction = nullptr;
  void* callbackData = nullptr;
};

// The methods of the exported requests; each has its set-up routine below.
enum class RequestMethod {
  kGet,
  kPost,
  kPut,
  kDelete,
  kOptions,
  kTrace,
  kHead,
  kConnect,
  kPostMulti
};

// The request layer: turns an HttpRequestInfo into a configured libcurl easy handle,
// performs the transfer and fills the caller's response record. Every failure is logged
// once at level 1 with the name of the function that saw it.
//
// InitCurl is the one place where a handle of the library is made: every request, download
// attempt and upload goes through it and then overrides only what differs. A set-up routine
// that returns false has released the handle; HttpCurlPerform always releases it.
class HttpRequestImpl {
 public:
  // The process-wide instance, made on first use. Holds one reference on libcurl's global
  // initialisation for as long as it lives.
  static std::shared_ptr<HttpRequestImpl> GetInstance();

  virtual ~HttpRequestImpl();
  HttpRequestImpl(const HttpRequestImpl&) = delete;
  HttpRequestImpl& operator=(const HttpRequestImpl&) = delete;

  // Performs the transfer on the calling thread and, with a response record, reads the
  // status into it. Always releases `curl`. True when libcurl reported no error; the status
  // may still be anything.
  virtual bool HttpCurlPerform(CurlHandle& curl,
                               const std::string& url,
                               HttpResponseInfoTag* response);
  // The end of every transfer, whichever thread ran it: logs a failed `result`, reads the
  // status into `response` (when given and the transfer succeeded) and releases `curl`.
  // Returns whether `result` is success.
  static bool FinishTransfer(CURLcode result,
                             CurlHandle& curl,
                             const std::string& url,
                             HttpResponseInfoTag* response);

  // A handle for `url` with the options every handle of the library shares: the proxy (if
  // any), HTTP/1.1, http and https only (redirects included, at most kMaxRedirects hops),
  // a 60-second limit for the whole transfer, `connectTimeout` seconds to connect (0:
  // libcurl's default), no signals, redirects followed, TLS peers verified against the
  // system store or the CA file of SetCaFile, and the process's shared state (cookies, DNS
  // and TLS sessions). With a response record, body and header lines are appended to it;
  // without, the body is dropped. Empty on failure: a failed option is logged here; when no
  // handle could be made at all, the caller logs that ("curl_easy_init failed").
  CurlHandle InitCurl(const std::string& url,
                      int32_t connectTimeout,
                      HttpResponseInfoTag* response,
                      RunsOn runsOn);

  // The handle of one exported request, sync or async: InitCurl, then the set-up of
  // `method` (for HEAD also header and body switched off). `function` names the exported
  // operation in the log. Empty on failure (logged).
  CurlHandle BuildRequest(const char* function,
                          RequestMethod method,
                          const HttpRequestInfo& request,
                          HttpResponseInfoTag* response,
                          RunsOn runsOn);
  static const char* MethodText(RequestMethod method);
  // The kind an asynchronous request of `method` reports (a multipart POST is a POST).
  static HttpTaskCode TaskKind(RequestMethod method);

  // One synchronous request on the calling thread: built, performed, released. True when
  // libcurl reported no error.
  bool Perform(const char* function,
               RequestMethod method,
               const HttpRequestInfo& request,
               HttpResponseInfoTag* response);
  // Sets `method` as the request method and, when `request` is given, its header lines (in
  // key order, plus "Expect:" to suppress 100-continue), its body ("Content-Length" cuts it)
  // and its "Cookies" text. On false the handle has been released.
  bool InitCurlPost(CurlHandle& curl, const std::string& method, const HttpRequestInfo* request);
  // CONNECT with basic proxy authentication `credentials` ("user:password"). On false the
  // handle has been released.
  bool InitCurlConnect(CurlHandle& curl, const std::string& credentials);
  // A multipart/form-data POST with one part per field, in key order. An empty field map
  // is refused. On false the handle (if any) has been released.
  bool InitCurlPostMulti(CurlHandle& curl, const std::map<std::string, std::string>& fields);
  // The limits of a transfer of a whole file (a download, the upload of a file), which may take
  // as long as it needs but not stall: no overall time limit, and one that moves less than a
  // byte per second for 60 seconds ends.
  static CURLcode SetWholeFileLimits(CurlHandle& curl);

  // The download transfer `transfer` describes (HttpRequestGetFile.cc): no overall time limit
  // but the low-speed rule (below 1 byte/s for 60 s ends it), the resume Range with its
  // If-Range, the receive-rate limit, CA file and cookie. True when libcurl reported no error.
  bool HttpGetFile(const FileTransfer& transfer);

  // "host:port" for handles made afterwards; an empty host or port removes the proxy.
  void SetProxy(const std::string& host, const std::string& port);
  std::string GetProxy() const;
  // CA bundle for handles made afterwards; empty means the system store.
  void SetCaFile(const std::string& caFile);
  std::string GetCaFile() const;

  // Redirect hops a transfer follows before it fails.
  static constexpr long kMaxRedirects = 10;

 private:
  HttpRequestImpl();

  mutable std::mutex settingsMutex_;
  std::string proxy_;   // guarded by settingsMutex_
  std::string caFile_;  // guarded by settingsMutex_
};

#endif  // HTTPCLIENT_IMPLEMENT_REQUEST_HTTPREQUESTIMPL_H_
