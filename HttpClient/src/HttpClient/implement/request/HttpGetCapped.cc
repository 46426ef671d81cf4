#include "HttpClient/implement/UpdaterAccess.h"

#include <memory>
#include <string>

#include "HttpClient/implement/engine/CurlHandle.h"
#include "HttpClient/implement/engine/TransferEngine.h"
#include "HttpClient/implement/helpers/HttpLogger.h"
#include "HttpClient/implement/request/HttpRequestImpl.h"
#include "HttpClient/implement/request/TransferError.h"

namespace {

// Where one capped stream (body or header lines) goes.
struct CappedSink {
  std::string* text;
  size_t limit;
  bool overflowed = false;
};

// libcurl's writer for a capped stream. Returning less than size * count aborts the
// transfer with a write error, before anything past the limit is stored.
size_t AppendCapped(char* data, size_t size, size_t count, void* userdata) {
  auto* sink = static_cast<CappedSink*>(userdata);
  const size_t bytes = size * count;
  if (sink->text->size() > sink->limit || bytes > sink->limit - sink->text->size()) {
    sink->overflowed = true;
    return 0;
  }
  sink->text->append(data, bytes);
  return bytes;
}

}  // namespace

HttpCappedResult HttpGetCapped(const HttpRequestInfo& request,
                               size_t maxBodyBytes,
                               HttpResponseInfoTag* response) {
  return HttpRequestCapped("GET", request, maxBodyBytes, 0, response);
}

HttpCappedResult HttpRequestCapped(const char* method,
                                   const HttpRequestInfo& request,
                                   size_t maxBodyBytes,
                                   long timeLimitSeconds,
                                   HttpResponseInfoTag* response) {
  SetThreadError({});
  const std::shared_ptr<HttpRequestImpl> impl = HttpRequestImpl::GetInstance();
  CurlHandle curl =
      impl->InitCurl(request.url, request.connectTimeout, response, RunsOn::kCallingThread);
  if (!curl)
    return HttpCappedResult::kTransportError;
  CappedSink body{&response->body, maxBodyBytes};
  CappedSink header{&response->header, kCappedGetHeaderLimit};
  // Replaces the unbounded writers that InitCurl set.
  CURLcode rc = curl.Set(CURLOPT_WRITEFUNCTION, AppendCapped);
  if (rc == CURLE_OK)
    rc = curl.Set(CURLOPT_WRITEDATA, &body);
  if (rc == CURLE_OK)
    rc = curl.Set(CURLOPT_HEADERFUNCTION, AppendCapped);
  if (rc == CURLE_OK)
    rc = curl.Set(CURLOPT_HEADERDATA, &header);
  if (rc == CURLE_OK && timeLimitSeconds > 0)
    rc = curl.Set(CURLOPT_TIMEOUT, timeLimitSeconds);
  if (rc != CURLE_OK) {
    HTTP_LOG(1) << "failed to set writer:" << curl_easy_strerror(rc);
    SetThreadError(TransferErrorInfo(rc, nullptr));
    return HttpCappedResult::kTransportError;
  }
  if (!impl->InitCurlPost(curl, method, &request))
    return HttpCappedResult::kTransportError;

  rc = TransferEngine::Get().Perform(curl);
  HttpCappedResult result = HttpCappedResult::kComplete;
  if (body.overflowed) {
    HTTP_LOG(1) << "body passed " << maxBodyBytes << " bytes, transfer aborted:" << request.url;
    result = HttpCappedResult::kBodyTooLarge;
    SetThreadError({HttpErrorTooLarge, "body passed " + std::to_string(maxBodyBytes) + " bytes"});
  } else if (header.overflowed) {
    HTTP_LOG(1) << "header passed " << kCappedGetHeaderLimit
                << " bytes, transfer aborted:" << request.url;
    result = HttpCappedResult::kHeaderTooLarge;
    SetThreadError(
        {HttpErrorTooLarge, "header passed " + std::to_string(kCappedGetHeaderLimit) + " bytes"});
  } else if (rc != CURLE_OK) {
    HTTP_LOG(1) << method << " failed:" << request.url << " |error:" << curl_easy_strerror(rc);
    result = HttpCappedResult::kTransportError;
    SetThreadError(TransferErrorInfo(rc, curl.ErrorText()));
  }
  if (result != HttpCappedResult::kTransportError) {
    long code = 0;
    if (curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &code) == CURLE_OK)
      response->responseCode = code;
  }
  return result;
}
