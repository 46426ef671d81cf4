#ifndef HTTPCLIENT_IMPLEMENT_ENGINE_CURLHANDLE_H_
#define HTTPCLIENT_IMPLEMENT_ENGINE_CURLHANDLE_H_

#include <curl/curl.h>

#include <memory>

// Where a pooled easy handle goes back when its CurlHandle lets go of it (CurlHandlePool). The
// handle knows its home only through this, so the handle and the pool do not depend on each
// other.
class CurlHandleHome {
 public:
  virtual ~CurlHandleHome() = default;
  // Takes back `curl`, which the handle no longer uses.
  virtual void Return(CURL* curl) = 0;
};

// Owns one libcurl easy handle together with what its options point into and must outlive
// the transfer: the header list, the multipart form and the error buffer. Releasing
// (destruction, Reset or a move onto it) lets go of the handle first (cleaned up, or reset and
// given back to the pool it came from) and frees the rest afterwards, when libcurl no longer
// reads them. Move-only; an empty handle is allowed everywhere.
class CurlHandle {
 public:
  CurlHandle() = default;
  // A fresh easy handle of its own, cleaned up on release; empty when libcurl could not make
  // one. Pooled handles come from CurlHandlePool::Take.
  static CurlHandle Create();
  // `curl`, which goes back to `home` on release (cleaned up when `home` is null).
  CurlHandle(CURL* curl, CurlHandleHome* home) : curl_(curl), home_(home) {}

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

  // Points CURLOPT_ERRORBUFFER at a buffer of this handle, emptied, so that a failure leaves
  // libcurl's own sentence about it there.
  CURLcode EnableErrorBuffer();
  // That sentence; empty when the buffer is off or libcurl wrote none.
  const char* ErrorText() const { return errorBuffer_ ? errorBuffer_.get() : ""; }

  // The transfer's own progress function (libcurl's xferinfo shape) with its data; null for
  // none. It is not set on the handle here: whoever runs the transfer calls it through
  // CallProgress from a progress function of its own, which may end the transfer first.
  void SetProgressFunction(curl_xferinfo_callback function, void* data);
  // The transfer's own progress function's answer (0, go on, when there is none).
  int CallProgress(curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow);

 private:
  CURL* curl_ = nullptr;
  CurlHandleHome* home_ = nullptr;  // where the handle goes back; null: cleaned up
  curl_slist* headers_ = nullptr;
  curl_mime* form_ = nullptr;
  std::unique_ptr<char[]> errorBuffer_;  // CURL_ERROR_SIZE bytes while set
  curl_xferinfo_callback progress_ = nullptr;
  void* progressData_ = nullptr;
};

#endif  // HTTPCLIENT_IMPLEMENT_ENGINE_CURLHANDLE_H_
