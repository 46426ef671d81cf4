#ifndef HTTPCLIENT_IMPLEMENT_REQUEST_TRANSFERERROR_H_
#define HTTPCLIENT_IMPLEMENT_REQUEST_TRANSFERERROR_H_

#include <curl/curl.h>

#include <string>

#include "HttpClient/HttpError.h"

// The one translation of libcurl's result codes into the library's reasons.
HttpError HttpErrorOf(CURLcode code);

// The error of a transfer that ended with `code`: its reason, libcurl's text for the code
// and, when `errorBuffer` holds one, libcurl's own sentence about this transfer.
HttpErrorInfo TransferErrorInfo(CURLcode code, const char* errorBuffer);

// The error of the last synchronous operation of the calling thread (HttpRequest::LastError).
// Set by the request layer wherever a request ends or fails to start, and by the
// notification thread around each completion callback.
void SetThreadError(HttpErrorInfo error);
HttpErrorInfo ThreadError();

// Makes `error` the calling thread's error for the scope's life, then puts back the one
// before: a completion callback sees the error of what it completes, and the notification
// thread's own stays as it was.
class ScopedThreadError {
 public:
  explicit ScopedThreadError(HttpErrorInfo error);
  ~ScopedThreadError();
  ScopedThreadError(const ScopedThreadError&) = delete;
  ScopedThreadError& operator=(const ScopedThreadError&) = delete;

 private:
  HttpErrorInfo saved_;
};

#endif  // HTTPCLIENT_IMPLEMENT_REQUEST_TRANSFERERROR_H_
