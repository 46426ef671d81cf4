#include "HttpClient/HttpRequest.h"

#include "HttpClient/implement/init/HttpInitImpl.h"
#include "HttpClient/implement/request/HttpRequestImpl.h"
#include "HttpClient/implement/request/TransferError.h"

bool HttpRequest::HttpGet(const HttpRequestInfo& request, HttpResponseInfoTag* response) {
  return HttpRequestImpl::GetInstance()->Perform("HttpGet", RequestMethod::kGet, request, response);
}

bool HttpRequest::HttpPost(const HttpRequestInfo& request, HttpResponseInfoTag* response) {
  return HttpRequestImpl::GetInstance()->Perform("HttpPost", RequestMethod::kPost, request,
                                                 response);
}

bool HttpRequest::HttpPostMulti(const HttpRequestInfo& request, HttpResponseInfoTag* response) {
  return HttpRequestImpl::GetInstance()->Perform("HttpPostMulti", RequestMethod::kPostMulti,
                                                 request, response);
}

bool HttpRequest::HttpPut(const HttpRequestInfo& request, HttpResponseInfoTag* response) {
  return HttpRequestImpl::GetInstance()->Perform("HttpPut", RequestMethod::kPut, request, response);
}

bool HttpRequest::HttpDelete(const HttpRequestInfo& request, HttpResponseInfoTag* response) {
  return HttpRequestImpl::GetInstance()->Perform("HttpDelete", RequestMethod::kDelete, request,
                                                 response);
}

bool HttpRequest::HttpHead(const HttpRequestInfo& request, HttpResponseInfoTag* response) {
  return HttpRequestImpl::GetInstance()->Perform("HttpHead", RequestMethod::kHead, request,
                                                 response);
}

bool HttpRequest::HttpOptions(const HttpRequestInfo& request, HttpResponseInfoTag* response) {
  return HttpRequestImpl::GetInstance()->Perform("HttpOptions", RequestMethod::kOptions, request,
                                                 response);
}

bool HttpRequest::HttpTrace(const HttpRequestInfo& request, HttpResponseInfoTag* response) {
  return HttpRequestImpl::GetInstance()->Perform("HttpTrace", RequestMethod::kTrace, request,
                                                 response);
}

bool HttpRequest::HttpConnect(const HttpRequestInfo& request, HttpResponseInfoTag* response) {
  return HttpRequestImpl::GetInstance()->Perform("HttpConnect", RequestMethod::kConnect, request,
                                                 response);
}

int32_t HttpRequest::HttpGet_async(const HttpRequestInfo& request,
                                   HttpResponseInfoTag* response,
                                   const HttpCallback& callback) {
  return HttpInitImpl::GetInstance()->StartAsync("HttpGet_async", RequestMethod::kGet, request,
                                                 response, callback);
}

int32_t HttpRequest::HttpPost_async(const HttpRequestInfo& request,
                                    HttpResponseInfoTag* response,
                                    const HttpCallback& callback) {
  return HttpInitImpl::GetInstance()->StartAsync("HttpPost_async", RequestMethod::kPost, request,
                                                 response, callback);
}

int32_t HttpRequest::HttpPostMulti_async(const HttpRequestInfo& request,
                                         HttpResponseInfoTag* response,
                                         const HttpCallback& callback) {
  return HttpInitImpl::GetInstance()->StartAsync("HttpPostMulti_async", RequestMethod::kPostMulti,
                                                 request, response, callback);
}

int32_t HttpRequest::HttpPut_async(const HttpRequestInfo& request,
                                   HttpResponseInfoTag* response,
                                   const HttpCallback& callback) {
  return HttpInitImpl::GetInstance()->StartAsync("HttpPut_async", RequestMethod::kPut, request,
                                                 response, callback);
}

int32_t HttpRequest::HttpDelete_async(const HttpRequestInfo& request,
                                      HttpResponseInfoTag* response,
                                      const HttpCallback& callback) {
  return HttpInitImpl::GetInstance()->StartAsync("HttpDelete_async", RequestMethod::kDelete,
                                                 request, response, callback);
}

int32_t HttpRequest::HttpHead_async(const HttpRequestInfo& request,
                                    HttpResponseInfoTag* response,
                                    const HttpCallback& callback) {
  return HttpInitImpl::GetInstance()->StartAsync("HttpHead_async", RequestMethod::kHead, request,
                                                 response, callback);
}

int32_t HttpRequest::HttpOptions_async(const HttpRequestInfo& request,
                                       HttpResponseInfoTag* response,
                                       const HttpCallback& callback) {
  return HttpInitImpl::GetInstance()->StartAsync("HttpOptions_async", RequestMethod::kOptions,
                                                 request, response, callback);
}

int32_t HttpRequest::HttpTrace_async(const HttpRequestInfo& request,
                                     HttpResponseInfoTag* response,
                                     const HttpCallback& callback) {
  return HttpInitImpl::GetInstance()->StartAsync("HttpTrace_async", RequestMethod::kTrace, request,
                                                 response, callback);
}

int32_t HttpRequest::HttpConnect_async(const HttpRequestInfo& request,
                                       HttpResponseInfoTag* response,
                                       const HttpCallback& callback) {
  return HttpInitImpl::GetInstance()->StartAsync("HttpConnect_async", RequestMethod::kConnect,
                                                 request, response, callback);
}

void HttpRequest::Join(int32_t id) {
  HttpInitImpl::GetInstance()->Join(id);
}

HttpErrorInfo HttpRequest::LastError() {
  return ThreadError();
}
