#ifndef HTTPCLIENT_IMPLEMENT_CURLHANDLE_H_
#define HTTPCLIENT_IMPLEMENT_CURLHANDLE_H_

#include <curl/curl.h>

// Owns one libcurl easy handle together with what its options point into and must outlive
// the transfer: the header list and the multipart form. Releasing (destruction, Reset or a
// move onto it) cleans the handle up first and frees the list and the form afterwards, when
// libcurl no longer reads them. Move-only; an empty handle is allowed everywhere.
class CurlHandle {
 public:
  CurlHandle() = default;
  // A fresh easy handle; empty when libcurl could not make one.
  static CurlHandle Create();

  ~CurlHandle();
  CurlHandle(CurlHandle&& other) noexcept;
  CurlHandle& operator=(CurlHandle&& other) noexcept;
  CurlHandle(const CurlHandle&) = delete;
  CurlHandle& operator=(const CurlHandle&) = delete;

  CURL* get() const { return curl_; }
  explicit operator bool() const { return curl_ != nullptr; }
  void Reset();

  template <typename T>
  CURLcode Set(CURLoption option, T value) {
    return curl_easy_setopt(curl_, option, value);
  }

  // Sets `list` as CURLOPT_HTTPHEADER and keeps it (freeing a list set before). The list is
  // taken over even when the option fails.
  CURLcode SetHeaderList(curl_slist* list);
  // A new multipart form owned by this handle (replacing one made before); null on failure.
  curl_mime* NewForm();

 private:
  CURL* curl_ = nullptr;
  curl_slist* headers_ = nullptr;
  curl_mime* form_ = nullptr;
};

#endif  // HTTPCLIENT_IMPLEMENT_CURLHANDLE_H_
