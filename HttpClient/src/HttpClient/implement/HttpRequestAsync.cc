#include "HttpClient/implement/HttpRequestAsync.h"

#include <system_error>
#include <utility>

#include "HttpClient/HttpRequest.h"
#include "HttpClient/implement/HttpInitImpl.h"
#include "HttpClient/implement/HttpLogger.h"
#include "HttpClient/implement/HttpRequestImpl.h"

namespace {

// How an operation configures its handle after InitCurl.
enum class Setup {
  kMethod,     // InitCurlPost with the method text
  kHead,       // InitCurlPost with "HEAD", then header and body switched off
  kConnect,    // InitCurlConnect with the request's postData as credentials
  kPostMulti,  // InitCurlPostMulti with the request's headers as form fields
};

// Builds the handle on the caller's thread and registers the job. `function` names the
// operation in its log lines.
int32_t StartAsync(const char* function,
                   Setup setup,
                   const char* method,
                   HttpTaskCode kind,
                   const HttpRequestInfo& request,
                   HttpResponseInfoTag* response,
                   const HttpCallback& callback) {
  std::shared_ptr<HttpRequestImpl> layer = HttpRequestImpl::GetInstance();
  CURL* curl = layer->InitCurl(request.url, request.connectTimeout, response);
  if (!curl) {
    HttpLogger(__FILE__, __LINE__, function, 1).stream() << "curl_easy_init failed";
    return -1;
  }
  bool ready = false;
  switch (setup) {
    case Setup::kMethod:
    case Setup::kHead:
      ready = layer->InitCurlPost(curl, method, &request);
      break;
    case Setup::kConnect:
      ready = layer->InitCurlConnect(curl, request.postData);
      break;
    case Setup::kPostMulti:
      ready = layer->InitCurlPostMulti(curl, request.headers);
      break;
  }
  if (!ready)
    return -1;  // the set-up has logged and released the handle
  if (setup == Setup::kHead) {
    CURLcode rc = curl_easy_setopt(curl, CURLOPT_HEADER, 0L);
    if (rc == CURLE_OK)
      rc = curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    if (rc != CURLE_OK) {
      HttpLogger(__FILE__, __LINE__, function, 1).stream()
          << "set HEAD option failed:" << request.url << " |error:" << curl_easy_strerror(rc);
      HttpRequestImpl::ReleaseCurl(curl);
      return -1;
    }
  }
  return HttpInitImpl::GetInstance()->AddTask(
      std::make_unique<AsyncJob>(std::move(layer), curl, request.url, kind, response, callback));
}

}  // namespace

AsyncJob::AsyncJob(std::shared_ptr<HttpRequestImpl> layer,
                   CURL* curl,
                   std::string requestUrl,
                   HttpTaskCode requestKind,
                   HttpResponseInfoTag* responseRecord,
                   HttpCallback personalCallback)
    : requestLayer(std::move(layer)),
      handle(curl),
      url(std::move(requestUrl)),
      kind(requestKind),
      response(responseRecord),
      callback(std::move(personalCallback)) {}

AsyncJob::~AsyncJob() {
  HttpRequestImpl::ReleaseCurl(handle);
}

void RunAsyncRequest(AsyncJob& job, HttpInitImpl& init) {
  job.requestLayer->HttpCurlPerform(job.handle, job.url, job.response);
  job.handle = nullptr;  // released by the transfer whatever its result
  init.PushMsg(job.url, std::string(), job.kind, job.response, job.callback);
}

AsyncWorkerPool::~AsyncWorkerPool() {
  Shutdown();
}

bool AsyncWorkerPool::Submit(std::packaged_task<void()> work) {
  std::vector<std::thread> finished;
  bool submitted = true;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    finished = TakeFinishedLocked();
    queue_.push_back(std::move(work));
    if (queue_.size() <= idle_) {
      workAvailable_.notify_one();
    } else {
      const int index = nextIndex_++;
      try {
        workers_.emplace(index, std::thread(&AsyncWorkerPool::WorkerLoop, this, index));
      } catch (const std::system_error& error) {
        HTTP_LOG(1) << "failed to start request worker:" << error.what();
        queue_.pop_back();
        submitted = false;
      }
    }
  }
  for (std::thread& thread : finished)
    thread.join();
  return submitted;
}

void AsyncWorkerPool::Shutdown() {
  std::vector<std::thread> all;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    workAvailable_.notify_all();
    for (auto& [index, thread] : workers_)
      all.push_back(std::move(thread));
    workers_.clear();
    finished_.clear();
  }
  for (std::thread& thread : all)
    thread.join();
  std::lock_guard<std::mutex> lock(mutex_);
  stopping_ = false;
}

size_t AsyncWorkerPool::WorkerCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return workers_.size() - finished_.size();
}

size_t AsyncWorkerPool::IdleWorkerCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return idle_;
}

std::vector<std::thread> AsyncWorkerPool::TakeFinishedLocked() {
  std::vector<std::thread> threads;
  for (int index : finished_) {
    auto it = workers_.find(index);
    if (it == workers_.end())
      continue;
    threads.push_back(std::move(it->second));
    workers_.erase(it);
  }
  finished_.clear();
  return threads;
}

void AsyncWorkerPool::WorkerLoop(int index) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (!queue_.empty()) {
      std::packaged_task<void()> work = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      work();
      work = {};  // drop what the work owned before taking the lock again
      lock.lock();
      continue;
    }
    if (stopping_)
      return;
    ++idle_;
    const bool woken =
        workAvailable_.wait_for(lock, kIdleLimit, [&] { return !queue_.empty() || stopping_; });
    --idle_;
    if (!woken) {
      // Idle too long: end, leaving the thread to be joined by a later Submit or Shutdown.
      finished_.push_back(index);
      return;
    }
  }
}

int32_t HttpRequest::HttpPut_async(const HttpRequestInfo& request,
                                   HttpResponseInfoTag* response,
                                   const HttpCallback& callback) {
  return StartAsync("HttpPut_async", Setup::kMethod, "PUT", RequestPut, request, response,
                    callback);
}

int32_t HttpRequest::HttpPost_async(const HttpRequestInfo& request,
                                    HttpResponseInfoTag* response,
                                    const HttpCallback& callback) {
  return StartAsync("HttpPost_async", Setup::kMethod, "POST", RequestPost, request, response,
                    callback);
}

int32_t HttpRequest::HttpPostMulti_async(const HttpRequestInfo& request,
                                         HttpResponseInfoTag* response,
                                         const HttpCallback& callback) {
  return StartAsync("HttpPostMulti_async", Setup::kPostMulti, nullptr, RequestPost, request,
                    response, callback);
}

int32_t HttpRequest::HttpGet_async(const HttpRequestInfo& request,
                                   HttpResponseInfoTag* response,
                                   const HttpCallback& callback) {
  return StartAsync("HttpGet_async", Setup::kMethod, "GET", RequestGet, request, response,
                    callback);
}

int32_t HttpRequest::HttpDelete_async(const HttpRequestInfo& request,
                                      HttpResponseInfoTag* response,
                                      const HttpCallback& callback) {
  return StartAsync("HttpDelete_async", Setup::kMethod, "DELETE", RequestDelete, request, response,
                    callback);
}

int32_t HttpRequest::HttpConnect_async(const HttpRequestInfo& request,
                                       HttpResponseInfoTag* response,
                                       const HttpCallback& callback) {
  return StartAsync("HttpConnect_async", Setup::kConnect, nullptr, RequestConnect, request,
                    response, callback);
}

int32_t HttpRequest::HttpTrace_async(const HttpRequestInfo& request,
                                     HttpResponseInfoTag* response,
                                     const HttpCallback& callback) {
  return StartAsync("HttpTrace_async", Setup::kMethod, "TRACE", RequestTrace, request, response,
                    callback);
}

int32_t HttpRequest::HttpOptions_async(const HttpRequestInfo& request,
                                       HttpResponseInfoTag* response,
                                       const HttpCallback& callback) {
  return StartAsync("HttpOptions_async", Setup::kMethod, "OPTIONS", RequestOptions, request,
                    response, callback);
}

int32_t HttpRequest::HttpHead_async(const HttpRequestInfo& request,
                                    HttpResponseInfoTag* response,
                                    const HttpCallback& callback) {
  return StartAsync("HttpHead_async", Setup::kHead, "HEAD", RequestHead, request, response,
                    callback);
}

void HttpRequest::Join(int32_t id) {
  HttpInitImpl::GetInstance()->Join(id);
}
