#include "HttpClient/implement/HttpRequestAsync.h"

#include <utility>

#include "HttpClient/HttpRequest.h"
#include "HttpClient/implement/HttpInitImpl.h"
#include "HttpClient/implement/HttpLogger.h"
#include "HttpClient/implement/HttpRequestImpl.h"

namespace {

// How an operation configures its handle after InitCurl.
enum class Setup {
  kMethod,     // InitCurlPost with the method text
  kHead,       // InitCurlPost with "HEAD", then header and body switched off
  kConnect,    // InitCurlConnect with the request's postData as credentials
  kPostMulti,  // InitCurlPostMulti with the request's headers as form fields
};

// Builds the handle on the caller's thread and registers the job. `function` names the
// operation in its log lines.
int32_t StartAsync(const char* function,
                   Setup setup,
                   const char* method,
                   HttpTaskCode kind,
                   const HttpRequestInfo& request,
                   HttpResponseInfoTag* response,
                   const HttpCallback& callback) {
  std::shared_ptr<HttpRequestImpl> layer = HttpRequestImpl::GetInstance();
  CURL* curl = layer->InitCurl(request.url, request.connectTimeout, response);
  if (!curl) {
    HttpLogger(__FILE__, __LINE__, function, 1).stream() << "curl_easy_init failed";
    return -1;
  }
  bool ready = false;
  switch (setup) {
    case Setup::kMethod:
    case Setup::kHead:
      ready = layer->InitCurlPost(curl, method, &request);
      break;
    case Setup::kConnect:
      ready = layer->InitCurlConnect(curl, request.postData);
      break;
    case Setup::kPostMulti:
      ready = layer->InitCurlPostMulti(curl, request.headers);
      break;
  }
  if (!ready)
    return -1;  // the set-up has logged and released the handle
  if (setup == Setup::kHead) {
    CURLcode rc = curl_easy_setopt(curl, CURLOPT_HEADER, 0L);
    if (rc == CURLE_OK)
      rc = curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    if (rc != CURLE_OK) {
      HttpLogger(__FILE__, __LINE__, function, 1).stream()
          << "set HEAD option failed:" << request.url << " |error:" << curl_easy_strerror(rc);
      HttpRequestImpl::ReleaseCurl(curl);
      return -1;
    }
  }
  return HttpInitImpl::GetInstance()->AddTask(
      std::make_unique<AsyncJob>(std::move(layer), curl, request.url, kind, response, callback));
}

}  // namespace

AsyncJob::AsyncJob(std::shared_ptr<HttpRequestImpl> layer,
                   CURL* curl,
                   std::string requestUrl,
                   HttpTaskCode requestKind,
                   HttpResponseInfoTag* responseRecord,
                   HttpCallback personalCallback)
    : requestLayer(std::move(layer)),
      handle(curl),
      url(std::move(requestUrl)),
      kind(requestKind),
      response(responseRecord),
      callback(std::move(personalCallback)) {}

AsyncJob::~AsyncJob() {
  HttpRequestImpl::ReleaseCurl(handle);
}

void RunAsyncRequest(AsyncJob& job, HttpInitImpl& init) {
  job.requestLayer->HttpCurlPerform(job.handle, job.url, job.response);
  job.handle = nullptr;  // released by the transfer whatever its result
  init.PushMsg(job.url, std::string(), job.kind, job.response, job.callback);
}

int32_t HttpRequest::HttpPut_async(const HttpRequestInfo& request,
                                   HttpResponseInfoTag* response,
                                   const HttpCallback& callback) {
  return StartAsync("HttpPut_async", Setup::kMethod, "PUT", RequestPut, request, response,
                    callback);
}

int32_t HttpRequest::HttpPost_async(const HttpRequestInfo& request,
                                    HttpResponseInfoTag* response,
                                    const HttpCallback& callback) {
  return StartAsync("HttpPost_async", Setup::kMethod, "POST", RequestPost, request, response,
                    callback);
}

int32_t HttpRequest::HttpPostMulti_async(const HttpRequestInfo& request,
                                         HttpResponseInfoTag* response,
                                         const HttpCallback& callback) {
  return StartAsync("HttpPostMulti_async", Setup::kPostMulti, nullptr, RequestPost, request,
                    response, callback);
}

int32_t HttpRequest::HttpGet_async(const HttpRequestInfo& request,
                                   HttpResponseInfoTag* response,
                                   const HttpCallback& callback) {
  return StartAsync("HttpGet_async", Setup::kMethod, "GET", RequestGet, request, response,
                    callback);
}

int32_t HttpRequest::HttpDelete_async(const HttpRequestInfo& request,
                                      HttpResponseInfoTag* response,
                                      const HttpCallback& callback) {
  return StartAsync("HttpDelete_async", Setup::kMethod, "DELETE", RequestDelete, request, response,
                    callback);
}

int32_t HttpRequest::HttpConnect_async(const HttpRequestInfo& request,
                                       HttpResponseInfoTag* response,
                                       const HttpCallback& callback) {
  return StartAsync("HttpConnect_async", Setup::kConnect, nullptr, RequestConnect, request,
                    response, callback);
}

int32_t HttpRequest::HttpTrace_async(const HttpRequestInfo& request,
                                     HttpResponseInfoTag* response,
                                     const HttpCallback& callback) {
  return StartAsync("HttpTrace_async", Setup::kMethod, "TRACE", RequestTrace, request, response,
                    callback);
}

int32_t HttpRequest::HttpOptions_async(const HttpRequestInfo& request,
                                       HttpResponseInfoTag* response,
                                       const HttpCallback& callback) {
  return StartAsync("HttpOptions_async", Setup::kMethod, "OPTIONS", RequestOptions, request,
                    response, callback);
}

int32_t HttpRequest::HttpHead_async(const HttpRequestInfo& request,
                                    HttpResponseInfoTag* response,
                                    const HttpCallback& callback) {
  return StartAsync("HttpHead_async", Setup::kHead, "HEAD", RequestHead, request, response,
                    callback);
}

void HttpRequest::Join(int32_t id) {
  HttpInitImpl::GetInstance()->Join(id);
}
