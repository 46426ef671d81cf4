#include "HttpClient/HttpError.h"

const char* HttpErrorText(HttpError error) {
  switch (error) {
    case HttpErrorNone:
      return "none";
    case HttpErrorInvalidUrl:
      return "invalid URL";
    case HttpErrorUnsupportedScheme:
      return "unsupported scheme";
    case HttpErrorNameResolution:
      return "name not resolved";
    case HttpErrorConnect:
      return "connection failed";
    case HttpErrorTlsVerify:
      return "TLS verification failed";
    case HttpErrorTls:
      return "TLS failed";
    case HttpErrorTimeout:
      return "timed out";
    case HttpErrorTooLarge:
      return "too large";
    case HttpErrorAborted:
      return "aborted";
    case HttpErrorWriteFailed:
      return "write failed";
    case HttpErrorHttpStatus:
      return "HTTP status";
    case HttpErrorDigestMismatch:
      return "digest mismatch";
    case HttpErrorOther:
      return "other";
  }
  return "unknown";
}
