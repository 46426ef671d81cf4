#include "HttpClient/implement/engine/CurlHandle.h"

#include <utility>

CurlHandle CurlHandle::Create() {
  return CurlHandle(curl_easy_init(), nullptr);
}

CurlHandle::~CurlHandle() {
  Reset();
}

CurlHandle::CurlHandle(CurlHandle&& other) noexcept
    : curl_(std::exchange(other.curl_, nullptr)),
      home_(std::exchange(other.home_, nullptr)),
      headers_(std::exchange(other.headers_, nullptr)),
      form_(std::exchange(other.form_, nullptr)),
      errorBuffer_(std::move(other.errorBuffer_)),
      progress_(std::exchange(other.progress_, nullptr)),
      progressData_(std::exchange(other.progressData_, nullptr)) {}

CurlHandle& CurlHandle::operator=(CurlHandle&& other) noexcept {
  if (this != &other) {
    Reset();
    curl_ = std::exchange(other.curl_, nullptr);
    home_ = std::exchange(other.home_, nullptr);
    headers_ = std::exchange(other.headers_, nullptr);
    form_ = std::exchange(other.form_, nullptr);
    errorBuffer_ = std::move(other.errorBuffer_);
    progress_ = std::exchange(other.progress_, nullptr);
    progressData_ = std::exchange(other.progressData_, nullptr);
  }
  return *this;
}

void CurlHandle::Reset() {
  // The handle goes first: until it is cleaned up or reset, libcurl may still read the list
  // and the form.
  if (CURL* curl = std::exchange(curl_, nullptr)) {
    if (CurlHandleHome* home = std::exchange(home_, nullptr))
      home->Return(curl);
    else
      curl_easy_cleanup(curl);
  }
  curl_slist_free_all(std::exchange(headers_, nullptr));
  curl_mime_free(std::exchange(form_, nullptr));
  errorBuffer_.reset();
  progress_ = nullptr;
  progressData_ = nullptr;
}

CURLcode CurlHandle::SetHeaderList(curl_slist* list) {
  const CURLcode rc = curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, list);
  if (headers_ != list)
    curl_slist_free_all(headers_);
  headers_ = list;
  return rc;
}

CURLcode CurlHandle::EnableErrorBuffer() {
  if (!errorBuffer_)
    errorBuffer_ = std::make_unique<char[]>(CURL_ERROR_SIZE);
  errorBuffer_[0] = '\0';
  return curl_easy_setopt(curl_, CURLOPT_ERRORBUFFER, errorBuffer_.get());
}

curl_mime* CurlHandle::NewForm() {
  curl_mime* form = curl_mime_init(curl_);
  if (!form)
    return nullptr;
  // A form set before is no longer referenced once the caller sets this one; until then
  // both stay alive.
  curl_mime_free(std::exchange(form_, form));
  return form;
}

void CurlHandle::SetProgressFunction(curl_xferinfo_callback function, void* data) {
  progress_ = function;
  progressData_ = data;
}

int CurlHandle::CallProgress(curl_off_t dltotal,
                             curl_off_t dlnow,
                             curl_off_t ultotal,
                             curl_off_t ulnow) {
  return progress_ ? progress_(progressData_, dltotal, dlnow, ultotal, ulnow) : 0;
}
