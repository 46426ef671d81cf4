// The download transfer of the request layer: one GET whose body goes straight into the
// task's data file through the task's own libcurl callbacks.

#include <curl/curl.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "HttpClient/implement/download/HttpDownloadTask.h"
#include "HttpClient/implement/helpers/HttpLogger.h"
#include "HttpClient/implement/request/HttpRequestImpl.h"

namespace {

// libcurl's largest receive buffer (CURL_MAX_READ_SIZE).
constexpr long kReceiveBufferSize = 512 * 1024;
// libcurl's smallest one.
constexpr uint64_t kMinReceiveBufferSize = 1024;

}  // namespace

bool HttpRequestImpl::HttpGetFile(std::weak_ptr<HttpDownloadTask> task,
                                  curl_write_callback writeFunction,
                                  curl_write_callback headerFunction,
                                  curl_xferinfo_callback progressFunction) {
  HttpTaskInfo info;
  std::string validator;
  uint64_t maxReceiveRate = 0;
  {
    std::shared_ptr<HttpDownloadTask> strong = task.lock();
    if (!strong)
      return false;
    strong->GetInfo(info);
    validator = strong->resumeValidator();
    maxReceiveRate = strong->maxReceiveRate();
  }

  CurlHandle curl = InitCurl(info.url, 0, nullptr, RunsOn::kCallingThread);
  if (!curl) {
    HTTP_LOG(1) << "curl_easy_init failed";
    return false;
  }

  // Each option is set only while every earlier one succeeded.
  CURLcode rc = curl.Set(CURLOPT_TIMEOUT, 0L);
  // A download may take as long as it needs, but not stall: below 1 byte/s for 60 s ends it.
  if (rc == CURLE_OK)
    rc = curl.Set(CURLOPT_LOW_SPEED_TIME, 60L);
  if (rc == CURLE_OK)
    rc = curl.Set(CURLOPT_LOW_SPEED_LIMIT, 1L);
  // A large receive buffer means fewer reads and one file write per buffer: the cost per
  // byte of a big download is then the copy, not the calls.
  // Under a rate limit libcurl paces its reads, not their size: a read of the whole buffer
  // would pass the limit at once, so each takes what arrives in a sixteenth of a second.
  long bufferSize = kReceiveBufferSize;
  if (maxReceiveRate != 0) {
    bufferSize = static_cast<long>(std::clamp<uint64_t>(maxReceiveRate / 16, kMinReceiveBufferSize,
                                                        static_cast<uint64_t>(kReceiveBufferSize)));
  }
  if (rc == CURLE_OK)
    rc = curl.Set(CURLOPT_BUFFERSIZE, bufferSize);
  if (rc == CURLE_OK && maxReceiveRate != 0) {
    rc = curl.Set(CURLOPT_MAX_RECV_SPEED_LARGE,
                  static_cast<curl_off_t>(std::min<uint64_t>(maxReceiveRate, INT64_MAX)));
  }
  std::string range;
  if (rc == CURLE_OK && info.totalSize != 0 && info.downloadedSize != 0) {
    // The upper bound is the size itself, one past the last index; servers clamp it.
    range = std::to_string(info.downloadedSize) + "-" + std::to_string(info.totalSize);
    rc = curl.Set(CURLOPT_RANGE, range.c_str());
    // The range continues the file only while the server still has the one it began: with
    // If-Range a changed file comes back whole, and the task starts it again.
    if (rc == CURLE_OK && !validator.empty()) {
      curl_slist* headers = curl_slist_append(nullptr, ("If-Range: " + validator).c_str());
      rc = headers ? curl.SetHeaderList(headers) : CURLE_OUT_OF_MEMORY;
    }
  }
  // The peer is verified as on every handle (InitCurl), against the task's CA file when it
  // names one.
  if (rc == CURLE_OK && !info.certPath.empty())
    rc = curl.Set(CURLOPT_CAINFO, info.certPath.c_str());
  if (rc == CURLE_OK && !info.cookie.empty())
    rc = curl.Set(CURLOPT_COOKIE, info.cookie.c_str());
  // The callbacks get only this weak reference: a transfer never keeps its task alive.
  if (rc == CURLE_OK)
    rc = curl.Set(CURLOPT_WRITEFUNCTION, writeFunction);
  if (rc == CURLE_OK)
    rc = curl.Set(CURLOPT_WRITEDATA, &task);
  if (rc == CURLE_OK && headerFunction) {
    rc = curl.Set(CURLOPT_HEADERFUNCTION, headerFunction);
    if (rc == CURLE_OK)
      rc = curl.Set(CURLOPT_HEADERDATA, &task);
  }
  if (progressFunction)
    curl.SetProgressFunction(progressFunction, &task);
  if (rc != CURLE_OK) {
    HTTP_LOG(1) << "set download options failed:" << curl_easy_strerror(rc);
    return false;  // `curl` is released on the way out
  }
  return HttpCurlPerform(curl, info.url, nullptr);
}
