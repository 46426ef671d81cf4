// An asynchronous POST: the call returns at once with a request id, the transfer runs in the
// background, and the completion arrives in a callback on the library's notification thread.
//
//   async_post URL
//
// Exits with 0 when the server answered 200, 1 otherwise.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>

#include "HttpClient/HttpClient.h"

namespace {

void PrintLog(const char* file,
              int32_t line,
              const char* function,
              int32_t level,
              const char* message) {
  if (level >= 2)
    std::fprintf(stderr, "[HttpClient %s:%d %s] %s\n", file, line, function, message);
}

// Lets main wait until the callback has run.
class Completion {
 public:
  void Signal() {
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
    changed_.notify_all();
  }
  bool WaitFor(std::chrono::seconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, limit, [this] { return done_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s URL\n", argv[0]);
    return 2;
  }
  // Asynchronous requests need the library's threads: they are refused (-1) before InitHttp.
  HttpInit::InitHttp(HttpCallback(), &PrintLog, InitAll);

  HttpRequestInfo request(argv[1], 10);
  request.headers["Content-Type"] = "application/json";
  request.postData = R"({"greeting":"hello from HttpClient"})";

  // The library writes into this record on its own threads: it must stay alive, and
  // untouched by us, until the callback has run.
  HttpResponseInfoTag response;
  Completion completion;
  HttpTaskCode kind = TaskNew;
  const int32_t id = HttpRequest::HttpPost_async(
      request, &response,
      [&](const std::string& url, const std::string& /*file*/, HttpTaskCode code,
          HttpResponseInfoTag* record) {
        // On the notification thread, one callback at a time: keep it short, never call
        // UnInit here. `code` names the kind of request (RequestPost), not its outcome.
        kind = code;
        std::printf("callback: %s answered %ld\n", url.c_str(), record ? record->responseCode : 0L);
        completion.Signal();
      });
  if (id < 0) {
    std::fprintf(stderr, "the request was not accepted\n");
    HttpInit::UnInit();
    return 1;
  }
  std::printf("request %d is on its way\n", id);

  // Every request ends within its 60-second limit, so the callback comes.
  const bool called = completion.WaitFor(std::chrono::seconds(90));
  // UnInit waits for requests still in flight and stops the library's threads.
  HttpInit::UnInit();
  if (!called) {
    std::fprintf(stderr, "no completion\n");
    return 1;
  }
  // A transfer that failed leaves responseCode at what we set (0).
  std::printf("kind %d, status %ld, body: %s\n", static_cast<int>(kind), response.responseCode,
              response.body.c_str());
  return kind == RequestPost && response.responseCode == 200 ? 0 : 1;
}
