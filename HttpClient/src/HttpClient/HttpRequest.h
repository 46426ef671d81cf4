#ifndef HTTPCLIENT_HTTPREQUEST_H_
#define HTTPCLIENT_HTTPREQUEST_H_

#include <cstdint>

#include "HttpClient/HttpExport.h"
#include "HttpClient/HttpTypes.h"

class HTTPCLIENT_EXPORT HttpRequest {
 public:
  // Synchronous requests on the calling thread. True when the transfer ran without a
  // transport error; the HTTP status, whatever it is, is in response->responseCode.
  // `response` may be null: the body is then read and dropped.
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
  static void Join(int32_t id);
};

#endif  // HTTPCLIENT_HTTPREQUEST_H_
