#ifndef HTTPCLIENT_IMPLEMENT_HTTPREQUESTASYNC_H_
#define HTTPCLIENT_IMPLEMENT_HTTPREQUESTASYNC_H_

#include <curl/curl.h>

#include <memory>
#include <string>

#include "HttpClient/HttpTypes.h"

class HttpInitImpl;
class HttpRequestImpl;

// One asynchronous request, configured on the caller's thread and handed to a worker.
// It owns its easy handle until the transfer has released it; a job destroyed unrun (no
// free id, library not initialised, no worker) releases the handle itself.
struct AsyncJob {
  AsyncJob(std::shared_ptr<HttpRequestImpl> layer,
           CURL* curl,
           std::string requestUrl,
           HttpTaskCode requestKind,
           HttpResponseInfoTag* responseRecord,
           HttpCallback personalCallback);
  ~AsyncJob();
  AsyncJob(const AsyncJob&) = delete;
  AsyncJob& operator=(const AsyncJob&) = delete;

  // Held so that the request layer outlives every transfer still running.
  std::shared_ptr<HttpRequestImpl> requestLayer;
  CURL* handle;
  std::string url;
  HttpTaskCode kind;              // 10 to 17, whatever the outcome
  HttpResponseInfoTag* response;  // the caller's; not owned; may be null
  HttpCallback callback;          // may be empty
};

// The worker: performs the transfer (which releases the handle and fills the response
// record), then queues the completion with the job's fixed kind on `init`. The outcome of
// the transfer is not reported by the code; callers read responseCode.
void RunAsyncRequest(AsyncJob& job, HttpInitImpl& init);

#endif  // HTTPCLIENT_IMPLEMENT_HTTPREQUESTASYNC_H_
