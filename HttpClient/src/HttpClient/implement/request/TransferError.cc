/*
 * Turns the result code of a libcurl transfer into a reason with a readable detail, and keeps one
 * such error per thread. The code mapping feeds the function that builds the error, and a caller
 * stores the result in the calling thread's slot. The scoped type borrows the same slot, so nested
 * scopes must end in reverse order on the thread that made them.
 */
#include "HttpClient/implement/request/TransferError.h"

#include <utility>

namespace {

thread_local HttpErrorInfo t_last_error;

}  // namespace

HttpError HttpErrorOf(CURLcode code) {
  switch (code) {
    case CURLE_OK:
      return HttpErrorNone;
    case CURLE_URL_MALFORMAT:
      return HttpErrorInvalidUrl;
    case CURLE_UNSUPPORTED_PROTOCOL:
      return HttpErrorUnsupportedScheme;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return HttpErrorNameResolution;
    // A connection that broke off or closed without an answer is as lost as one refused.
    case CURLE_COULDNT_CONNECT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
      return HttpErrorConnect;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return HttpErrorTlsVerify;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_CLIENTCERT:
    case CURLE_USE_SSL_FAILED:
      return HttpErrorTls;
    case CURLE_OPERATION_TIMEDOUT:
      return HttpErrorTimeout;
    case CURLE_FILESIZE_EXCEEDED:
      return HttpErrorTooLarge;
    case CURLE_ABORTED_BY_CALLBACK:
      return HttpErrorAborted;
    case CURLE_WRITE_ERROR:
      return HttpErrorWriteFailed;
    case CURLE_HTTP_RETURNED_ERROR:
      return HttpErrorHttpStatus;
    // A code without a case above, such as CURLE_OUT_OF_MEMORY, still gets a reason here.
    default:
      return HttpErrorOther;
  }
}

HttpErrorInfo TransferErrorInfo(CURLcode code, const char* errorBuffer) {
  HttpErrorInfo info;
  info.error = HttpErrorOf(code);
  // Success leaves early so that its detail stays empty; curl_easy_strerror has a text for
  // CURLE_OK too.
  if (code == CURLE_OK)
    return info;
  info.detail = curl_easy_strerror(code);
  // A null or empty buffer adds nothing, which avoids a trailing " ()".
  if (errorBuffer && errorBuffer[0] != '\0')
    info.detail.append(" (").append(errorBuffer).append(")");
  return info;
}

void SetThreadError(HttpErrorInfo error) {
  t_last_error = std::move(error);
}

HttpErrorInfo ThreadError() {
  return t_last_error;
}

// The old error is moved out before the body overwrites the slot.
ScopedThreadError::ScopedThreadError(HttpErrorInfo error) : saved_(std::move(t_last_error)) {
  t_last_error = std::move(error);
}

ScopedThreadError::~ScopedThreadError() {
  t_last_error = std::move(saved_);
}
