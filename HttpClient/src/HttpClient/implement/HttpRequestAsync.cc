// The asynchronous twins of the synchronous requests: the handle is built on the caller's
// thread exactly as for the synchronous request, then registered with HttpInitImpl, which
// hands it to the transfer engine.

#include <utility>

#include "HttpClient/HttpRequest.h"
#include "HttpClient/implement/HttpInitImpl.h"
#include "HttpClient/implement/HttpRequestImpl.h"

namespace {

// Shared path of the asynchronous entry points. The RequestMethod picks how the handle is set up,
// while the HttpTaskCode is only carried along to be reported with the completion. The return
// value is the request id for Join, or -1.
int32_t StartAsync(const char* function,
                   RequestMethod method,
                   HttpTaskCode kind,
                   const HttpRequestInfo& request,
                   HttpResponseInfoTag* response,
                   const HttpCallback& callback) {
  // RunsOn::kEventThread tells the set-up that this transfer will not run on the calling thread.
  CurlHandle curl = HttpRequestImpl::GetInstance()->BuildRequest(function, method, request,
                                                                 response, RunsOn::kEventThread);
  // Returning here means nothing was registered, so no completion is queued and the callback never
  // runs; the caller learns of the failure only from the -1.
  if (!curl)
    return -1;  // logged by the set-up
  // The handle is moved, so ownership passes to the request. The URL and the callback are copied
  // into it and the caller's originals may go, but the response is a bare pointer and must stay
  // valid until the callback has run.
  return HttpInitImpl::GetInstance()->AddTask(
      AsyncRequest{std::move(curl), request.url, kind, response, callback});
}

}  // namespace

int32_t HttpRequest::HttpPut_async(const HttpRequestInfo& request,
                                   HttpResponseInfoTag* response,
                                   const HttpCallback& callback) {
  return StartAsync("HttpPut_async", RequestMethod::kPut, RequestPut, request, response, callback);
}

int32_t HttpRequest::HttpPost_async(const HttpRequestInfo& request,
                                    HttpResponseInfoTag* response,
                                    const HttpCallback& callback) {
  return StartAsync("HttpPost_async", RequestMethod::kPost, RequestPost, request, response,
                    callback);
}

// Reports the same kind as HttpPost_async, so a callback shared by both cannot tell them apart by
// the code.
int32_t HttpRequest::HttpPostMulti_async(const HttpRequestInfo& request,
                                         HttpResponseInfoTag* response,
                                         const HttpCallback& callback) {
  return StartAsync("HttpPostMulti_async", RequestMethod::kPostMulti, RequestPost, request,
                    response, callback);
}

int32_t HttpRequest::HttpGet_async(const HttpRequestInfo& request,
                                   HttpResponseInfoTag* response,
                                   const HttpCallback& callback) {
  return StartAsync("HttpGet_async", RequestMethod::kGet, RequestGet, request, response, callback);
}

int32_t HttpRequest::HttpDelete_async(const HttpRequestInfo& request,
                                      HttpResponseInfoTag* response,
                                      const HttpCallback& callback) {
  return StartAsync("HttpDelete_async", RequestMethod::kDelete, RequestDelete, request, response,
                    callback);
}

int32_t HttpRequest::HttpConnect_async(const HttpRequestInfo& request,
                                       HttpResponseInfoTag* response,
                                       const HttpCallback& callback) {
  return StartAsync("HttpConnect_async", RequestMethod::kConnect, RequestConnect, request, response,
                    callback);
}

int32_t HttpRequest::HttpTrace_async(const HttpRequestInfo& request,
                                     HttpResponseInfoTag* response,
                                     const HttpCallback& callback) {
  return StartAsync("HttpTrace_async", RequestMethod::kTrace, RequestTrace, request, response,
                    callback);
}

int32_t HttpRequest::HttpOptions_async(const HttpRequestInfo& request,
                                       HttpResponseInfoTag* response,
                                       const HttpCallback& callback) {
  return StartAsync("HttpOptions_async", RequestMethod::kOptions, RequestOptions, request, response,
                    callback);
}

int32_t HttpRequest::HttpHead_async(const HttpRequestInfo& request,
                                    HttpResponseInfoTag* response,
                                    const HttpCallback& callback) {
  return StartAsync("HttpHead_async", RequestMethod::kHead, RequestHead, request, response,
                    callback);
}

// A return from here does not free the caller to destroy the response record or what the callback
// captures, since the callback may still be waiting on the notification thread.
void HttpRequest::Join(int32_t id) {
  HttpInitImpl::GetInstance()->Join(id);
}
