#ifndef HTTPCLIENT_IMPLEMENT_HTTPGETCAPPED_H_
#define HTTPCLIENT_IMPLEMENT_HTTPGETCAPPED_H_

#include <cstddef>

#include "HttpClient/HttpTypes.h"

// How a capped GET ended.
enum class HttpCappedResult {
  kComplete,        // the whole answer was read; its status is in responseCode
  kTransportError,  // no complete answer: no connection, time-out, broken transfer
  kBodyTooLarge,    // the body passed its limit and the transfer was aborted there
  kHeaderTooLarge,  // the header lines passed kCappedGetHeaderLimit, likewise
};

// Bytes of header lines a capped GET keeps, redirects included.
inline constexpr size_t kCappedGetHeaderLimit = 64 * 1024;

// HttpRequest::HttpGet for an answer of known bounds: the same request (header fields,
// cookies, proxy, CA file, redirects, the 60-second limit), but at most `maxBodyBytes` of
// body and kCappedGetHeaderLimit of header lines are read. The first byte past either
// aborts the transfer, so an endless answer costs no more memory than the limits.
// `response` must be fresh; it gets the header lines and the body read so far, and the
// status when the answer was complete or too large (a status line had been read then).
// Internal: the updater links the library's objects in; nothing exports it.
HttpCappedResult HttpGetCapped(const HttpRequestInfo& request,
                               size_t maxBodyBytes,
                               HttpResponseInfoTag* response);

// HttpGetCapped for `method` ("GET" or "POST"; a POST sends request.postData), with the whole
// transfer limited to `timeLimitSeconds` instead of 60 (0 keeps 60). A transfer that runs
// out of time is a kTransportError.
HttpCappedResult HttpRequestCapped(const char* method,
                                   const HttpRequestInfo& request,
                                   size_t maxBodyBytes,
                                   long timeLimitSeconds,
                                   HttpResponseInfoTag* response);

#endif  // HTTPCLIENT_IMPLEMENT_HTTPGETCAPPED_H_
