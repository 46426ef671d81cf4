#include "HttpClient/implement/CurlHandle.h"

#include <utility>

CurlHandle CurlHandle::Create() {
  CurlHandle handle;
  handle.curl_ = curl_easy_init();
  return handle;
}

CurlHandle::~CurlHandle() {
  Reset();
}

CurlHandle::CurlHandle(CurlHandle&& other) noexcept
    : curl_(std::exchange(other.curl_, nullptr)),
      headers_(std::exchange(other.headers_, nullptr)),
      form_(std::exchange(other.form_, nullptr)) {}

CurlHandle& CurlHandle::operator=(CurlHandle&& other) noexcept {
  if (this != &other) {
    Reset();
    curl_ = std::exchange(other.curl_, nullptr);
    headers_ = std::exchange(other.headers_, nullptr);
    form_ = std::exchange(other.form_, nullptr);
  }
  return *this;
}

void CurlHandle::Reset() {
  // The handle goes first: until then libcurl may still read the list and the form.
  if (curl_)
    curl_easy_cleanup(std::exchange(curl_, nullptr));
  curl_slist_free_all(std::exchange(headers_, nullptr));
  curl_mime_free(std::exchange(form_, nullptr));
}

CURLcode CurlHandle::SetHeaderList(curl_slist* list) {
  const CURLcode rc = curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, list);
  // Setting the list already held must not free it, as it is still in use.
  if (headers_ != list)
    curl_slist_free_all(headers_);
  headers_ = list;
  return rc;
}

curl_mime* CurlHandle::NewForm() {
  curl_mime* form = curl_mime_init(curl_);
  // On failure the form made before stays owned.
  if (!form)
    return nullptr;
  // A form set before is no longer referenced once the caller sets this one; until then
  // both stay alive.
  curl_mime_free(std::exchange(form_, form));
  return form;
}
