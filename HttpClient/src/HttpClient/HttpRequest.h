#ifndef HTTPCLIENT_HTTPREQUEST_H_
#define HTTPCLIENT_HTTPREQUEST_H_

#include <cstdint>

#include "HttpClient/HttpError.h"
#include "HttpClient/HttpExport.h"
#include "HttpClient/HttpTypes.h"

// Requests of every method, synchronous or asynchronous. Any thread may call these, also
// several at once.
//
// What every request shares: HTTP/1.1 over http or https only (other URL schemes are
// refused); redirects are followed, at most 10 and to http and https only; the whole
// transfer is limited to 60 seconds, connecting to `connectTimeout` seconds; TLS peers and
// host names are verified (HttpInit::SetCaFile); the proxy of HttpInit::SetProxy, else the
// proxy environment variables; open connections are kept and reused by later requests to
// the same host; every request of the process shares one cookie jar, read from the file
// "cookie" in the process's current directory at the first transfer and written back to it
// (readable by the owner only) a few seconds after cookies changed, at HttpInit::UnInit and
// at the end of the process. The request's "headers" are sent as they are, plus an
// empty "Expect:" (no 100-continue wait); "Content-Length" cuts the body to that many bytes
// of `postData` and "Cookies" adds cookies of its own.
class HTTPCLIENT_EXPORT HttpRequest {
 public:
  // Synchronous requests on the calling thread, which waits for the transfer. True when
  // the transfer ran without a transport error; the HTTP status, whatever it is (404 and
  // 500 included), is in response->responseCode. False when there was no complete answer
  // (no connection, a time-out, a TLS failure, a refused set-up): responseCode then keeps
  // the caller's value and the reason goes to the log. `response` may be null: the body is
  // then read and dropped.
  //
  // GET, POST, PUT, DELETE, OPTIONS and TRACE send `postData` as the body whenever it is
  // not empty (GET included). HEAD fills only `header`. HttpPostMulti sends a
  // multipart/form-data POST with one part per entry of `headers` (name to contents) and
  // no other header lines; an empty map is refused without any traffic. HttpConnect sends
  // CONNECT with `postData` as the proxy's "user:password" (basic authentication).
  static bool HttpGet(const HttpRequestInfo& request, HttpResponseInfoTag* response);
  static bool HttpPost(const HttpRequestInfo& request, HttpResponseInfoTag* response);
  static bool HttpPostMulti(const HttpRequestInfo& request, HttpResponseInfoTag* response);
  static bool HttpPut(const HttpRequestInfo& request, HttpResponseInfoTag* response);
  static bool HttpDelete(const HttpRequestInfo& request, HttpResponseInfoTag* response);
  static bool HttpHead(const HttpRequestInfo& request, HttpResponseInfoTag* response);
  static bool HttpOptions(const HttpRequestInfo& request, HttpResponseInfoTag* response);
  static bool HttpTrace(const HttpRequestInfo& request, HttpResponseInfoTag* response);
  static bool HttpConnect(const HttpRequestInfo& request, HttpResponseInfoTag* response);

  // Asynchronous requests: the transfer runs on a worker and the completion reaches
  // `callback` (else the global one) on the notification thread. Returns the request id,
  // or -1 when the library is not initialised or no id is free. `response` must stay
  // valid until the completion has been delivered.
  //
  // The request is set up exactly as its synchronous twin, on the calling thread, and
  // `request` is not needed after the call; `callback` is copied. Ids run from 0 to 4991
  // and are reused once a request has finished, so an id names a request only until then.
  // The callback receives (url, "", kind, response), where kind names the operation
  // (RequestGet, RequestPost for HttpPost_async and HttpPostMulti_async, ...) whatever the
  // outcome: success shows in response->responseCode, which keeps the caller's value when
  // the transfer failed. Read or reuse `response` only once the callback has run. A request
  // still in flight at HttpInit::UnInit is waited for; its completion may then be dropped.
  static int32_t HttpGet_async(const HttpRequestInfo& request, HttpResponseInfoTag* response,
                               const HttpCallback& callback);
  static int32_t HttpPost_async(const HttpRequestInfo& request, HttpResponseInfoTag* response,
                                const HttpCallback& callback);
  static int32_t HttpPostMulti_async(const HttpRequestInfo& request,
                                     HttpResponseInfoTag* response,
                                     const HttpCallback& callback);
  static int32_t HttpPut_async(const HttpRequestInfo& request, HttpResponseInfoTag* response,
                               const HttpCallback& callback);
  static int32_t HttpDelete_async(const HttpRequestInfo& request,
                                  HttpResponseInfoTag* response,
                                  const HttpCallback& callback);
  static int32_t HttpHead_async(const HttpRequestInfo& request, HttpResponseInfoTag* response,
                                const HttpCallback& callback);
  static int32_t HttpOptions_async(const HttpRequestInfo& request,
                                   HttpResponseInfoTag* response,
                                   const HttpCallback& callback);
  static int32_t HttpTrace_async(const HttpRequestInfo& request,
                                 HttpResponseInfoTag* response,
                                 const HttpCallback& callback);
  static int32_t HttpConnect_async(const HttpRequestInfo& request,
                                   HttpResponseInfoTag* response,
                                   const HttpCallback& callback);

  // Waits until the request `id` has finished its transfer. Returns at once when no
  // request is registered under `id` (never issued, or already reaped).
  // Its completion is queued by then, but the callback may still be pending on the
  // notification thread: wait for the callback, not for Join, before reading `response`.
  static void Join(int32_t id);

  // Why the last synchronous request of the calling thread failed (HttpErrorNone when it
  // got a complete answer, whatever its status). Each synchronous request, and a failed
  // start of an asynchronous one (-1), replaces it; other threads never touch it. Inside a
  // completion callback it is the error of what is being completed: the asynchronous
  // request, or the download or upload (see HttpDownload::StartTask, HttpUpload::StartTask);
  // after the callback the notification thread's own value is back.
  static HttpErrorInfo LastError();
};

#endif  // HTTPCLIENT_HTTPREQUEST_H_
