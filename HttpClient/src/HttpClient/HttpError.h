#ifndef HTTPCLIENT_HTTPERROR_H_
#define HTTPCLIENT_HTTPERROR_H_

#include <cstdint>
#include <string>

#include "HttpClient/HttpExport.h"

// Why a request, a download or an upload failed. The numbers are part of the exported
// interface and never change; new reasons get new numbers.
enum HttpError : int32_t {
  HttpErrorNone = 0,
  HttpErrorInvalidUrl = 1,         // the URL could not be parsed
  HttpErrorUnsupportedScheme = 2,  // a scheme other than http and https (also on a redirect)
  HttpErrorNameResolution = 3,     // the host (or the proxy) name did not resolve
  HttpErrorConnect = 4,            // the connection was refused, failed or broke off
  HttpErrorTlsVerify = 5,          // the TLS peer or its host name did not pass verification
  HttpErrorTls = 6,                // any other TLS failure (handshake, CA file, ...)
  HttpErrorTimeout = 7,            // a time limit passed (connect, transfer or stall)
  HttpErrorTooLarge = 8,           // the answer or the file passed the library's bound
  HttpErrorAborted = 9,            // stopped by the caller (a stop, UnInit)
  HttpErrorWriteFailed = 10,       // the received bytes could not be stored
  HttpErrorHttpStatus = 11,        // an answer outside 2xx where a success was needed
  HttpErrorDigestMismatch = 12,    // the file's MD5 did not match, or no MD5 form was given
  HttpErrorOther = 13,             // anything else; `detail` says what
};

// The error of one operation: the reason, and the transport's own words for it (empty for
// HttpErrorNone). `detail` is for logs and people; test `error`.
struct HttpErrorInfo {
  HttpError error = HttpErrorNone;
  std::string detail;
};

// A short English name of `error` ("none", "connection failed", ...), stable across
// versions; "unknown" for a number not listed above. The text is static.
HTTPCLIENT_EXPORT const char* HttpErrorText(HttpError error);

#endif  // HTTPCLIENT_HTTPERROR_H_
