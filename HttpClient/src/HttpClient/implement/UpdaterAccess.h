#ifndef HTTPCLIENT_IMPLEMENT_UPDATERACCESS_H_
#define HTTPCLIENT_IMPLEMENT_UPDATERACCESS_H_

// The one door into the library's internals: what the updater, its tests and the shared test
// support use beyond the public headers. Nothing else of implement/ is included outside the
// library. None of it is exported; the updater links the library's objects in.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "HttpClient/HttpDownload.h"
#include "HttpClient/HttpTypes.h"

// --- The capped request (HttpGetCapped.cc) --------------------------------------------------

// How a capped request ended.
enum class HttpCappedResult {
  kComplete,        // the whole answer was read; its status is in responseCode
  kTransportError,  // no complete answer: no connection, time-out, broken transfer
  kBodyTooLarge,    // the body passed its limit and the transfer was aborted there
  kHeaderTooLarge,  // the header lines passed kCappedGetHeaderLimit, likewise
};

// Bytes of header lines a capped request keeps, redirects included.
inline constexpr size_t kCappedGetHeaderLimit = 64 * 1024;

// HttpRequest::HttpGet for an answer of known bounds: the same request (header fields,
// cookies, proxy, CA file, redirects, the 60-second limit), but at most `maxBodyBytes` of
// body and kCappedGetHeaderLimit of header lines are read. The first byte past either
// aborts the transfer, so an endless answer costs no more memory than the limits.
// `response` must be fresh; it gets the header lines and the body read so far, and the
// status when the answer was complete or too large (a status line had been read then).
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

// --- The synchronous download with limits (HttpDownloadManager.cc) -------------------------

// Bounds of a synchronous download.
struct SyncDownloadLimits {
  // A download still running then is stopped and ends as TaskStopped: the transfer notices
  // the stop at its next progress callback, which libcurl makes about once a second even
  // while no byte arrives. Its partial file and resume file stay, so that the next download
  // of the same file goes on from there (SyncDownloadOutcome::deadlinePassed).
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
  // The most bytes the file may hold; 0: no bound. A file that would grow past it ends the
  // download as TaskFailed, and the partial file and its resume file are removed.
  uint64_t maxFileBytes = 0;
  // The fastest the body may arrive, in bytes per second; 0: no bound.
  uint64_t maxBytesPerSecond = 0;
  // A download that fails keeps its partial file and resume file, for a download from
  // another host of the same file to go on from (when that host names it with the same
  // validator). Off, a failed download's partial file is removed.
  bool keepPartialOnFailure = false;
};

// What a synchronous download under SyncDownloadLimits ran into.
struct SyncDownloadOutcome {
  // The file grew past maxFileBytes; it and its resume file were removed.
  bool sizeLimitExceeded = false;
  // The download was stopped at its deadline; the bytes it fetched (taskInfo.downloadedSize)
  // stay on disk with their resume file.
  bool deadlinePassed = false;
};

// HttpDownload::StartTask_sync under `limits`; `outcome`, when given, says which bound ended
// it.
HttpCode StartDownloadSync(const HttpFileInfoTag& fileInfo,
                           HttpTaskInfo& taskInfo,
                           const SyncDownloadLimits& limits,
                           SyncDownloadOutcome* outcome = nullptr);

// --- For tests ------------------------------------------------------------------------------

// The pauses between the attempts of one download run: the first pause, doubled after every
// attempt that brought no byte, up to `maxPause`, each drawn between half and all of that; a
// Retry-After of the server counts when it is longer. The pauses of one run add up to at most
// `budget`: a pause that would pass it ends the run.
struct DownloadRetryPolicy {
  std::chrono::milliseconds firstPause{1000};
  std::chrono::milliseconds maxPause{30000};
  std::chrono::milliseconds budget{180000};
};
// Process-wide; tests make the pauses short. DownloadRetryPolicy() is the library's own.
void SetDownloadRetryPolicyForTesting(const DownloadRetryPolicy& policy);

// The resumable block upload of the file at `filePath` to the storage service at `url` with
// `token`, on the calling thread, keeping its resume record at `infoPath`: what an upload
// task runs. True once the service has assembled the file.
bool UploadResumablyForTesting(const std::string& token,
                               const std::string& url,
                               const std::string& filePath,
                               const std::string& infoPath);

// Makes `sink` the library's log sink, without initialising anything; null removes it.
void SetLogSinkForTesting(HttpLogFunc sink);

#endif  // HTTPCLIENT_IMPLEMENT_UPDATERACCESS_H_
