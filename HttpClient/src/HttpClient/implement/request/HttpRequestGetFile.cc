// The download transfer of the request layer: one GET whose body goes straight into the
// task's data file through the callbacks the task hands over.

#include <curl/curl.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "HttpClient/implement/helpers/HttpLogger.h"
#include "HttpClient/implement/request/HttpRequestImpl.h"

namespace {

// libcurl's largest receive buffer (CURL_MAX_READ_SIZE).
constexpr long kReceiveBufferSize = 512 * 1024;
// libcurl's smallest one.
constexpr uint64_t kMinReceiveBufferSize = 1024;

}  // namespace

CURLcode HttpRequestImpl::SetWholeFileLimits(CurlHandle& curl) {
  CURLcode rc = curl.Set(CURLOPT_TIMEOUT, 0L);
  if (rc == CURLE_OK)
    rc = curl.Set(CURLOPT_LOW_SPEED_TIME, 60L);
  if (rc == CURLE_OK)
    rc = curl.Set(CURLOPT_LOW_SPEED_LIMIT, 1L);
  return rc;
}

bool HttpRequestImpl::HttpGetFile(const FileTransfer& transfer) {
  CurlHandle curl = InitCurl(transfer.url, 0, nullptr, RunsOn::kCallingThread);
  if (!curl) {
    HTTP_LOG(1) << "curl_easy_init failed";
    return false;
  }

  // Each option is set only while every earlier one succeeded.
  CURLcode rc = SetWholeFileLimits(curl);
  // A large receive buffer means fewer reads and one file write per buffer: the cost per
  // byte of a big download is then the copy, not the calls.
  // Under a rate limit libcurl paces its reads, not their size: a read of the whole buffer
  // would pass the limit at once, so each takes what arrives in a sixteenth of a second.
  long bufferSize = kReceiveBufferSize;
  if (transfer.maxReceiveRate != 0) {
    bufferSize =
        static_cast<long>(std::clamp<uint64_t>(transfer.maxReceiveRate / 16, kMinReceiveBufferSize,
                                               static_cast<uint64_t>(kReceiveBufferSize)));
  }
  if (rc == CURLE_OK)
    rc = curl.Set(CURLOPT_BUFFERSIZE, bufferSize);
  if (rc == CURLE_OK && transfer.maxReceiveRate != 0) {
    rc = curl.Set(CURLOPT_MAX_RECV_SPEED_LARGE,
                  static_cast<curl_off_t>(std::min<uint64_t>(transfer.maxReceiveRate, INT64_MAX)));
  }
  std::string range;
  if (rc == CURLE_OK && transfer.totalSize != 0 && transfer.downloadedSize != 0) {
    // The upper bound is the size itself, one past the last index; servers clamp it.
    range = std::to_string(transfer.downloadedSize) + "-" + std::to_string(transfer.totalSize);
    rc = curl.Set(CURLOPT_RANGE, range.c_str());
    // The range continues the file only while the server still has the one it began: with
    // If-Range a changed file comes back whole, and the task starts it again.
    if (rc == CURLE_OK && !transfer.validator.empty()) {
      curl_slist* headers = curl_slist_append(nullptr, ("If-Range: " + transfer.validator).c_str());
      rc = headers ? curl.SetHeaderList(headers) : CURLE_OUT_OF_MEMORY;
    }
  }
  // The peer is verified as on every handle (InitCurl), against the task's CA file when it
  // names one.
  if (rc == CURLE_OK && !transfer.certPath.empty())
    rc = curl.Set(CURLOPT_CAINFO, transfer.certPath.c_str());
  if (rc == CURLE_OK && !transfer.cookie.empty())
    rc = curl.Set(CURLOPT_COOKIE, transfer.cookie.c_str());
  if (rc == CURLE_OK)
    rc = curl.Set(CURLOPT_WRITEFUNCTION, transfer.writeFunction);
  if (rc == CURLE_OK)
    rc = curl.Set(CURLOPT_WRITEDATA, transfer.callbackData);
  if (rc == CURLE_OK && transfer.headerFunction) {
    rc = curl.Set(CURLOPT_HEADERFUNCTION, transfer.headerFunction);
    if (rc == CURLE_OK)
      rc = curl.Set(CURLOPT_HEADERDATA, transfer.callbackData);
  }
  if (transfer.progressFunction)
    curl.SetProgressFunction(transfer.progressFunction, transfer.callbackData);
  if (rc != CURLE_OK) {
    HTTP_LOG(1) << "set download options failed:" << curl_easy_strerror(rc);
    return false;  // `curl` is released on the way out
  }
  return HttpCurlPerform(curl, transfer.url, nullptr);
}
