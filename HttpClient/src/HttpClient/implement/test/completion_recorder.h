#ifndef HTTPCLIENT_IMPLEMENT_TEST_COMPLETION_RECORDER_H_
#define HTTPCLIENT_IMPLEMENT_TEST_COMPLETION_RECORDER_H_

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "HttpClient/HttpError.h"
#include "HttpClient/HttpRequest.h"
#include "HttpClient/HttpTypes.h"

namespace quarn::test {

// The completions the library delivers to the callbacks it hands out, in the order they
// arrived, with what each callback saw. Outlives every callback it hands out.
class CompletionRecorder {
 public:
  struct Entry {
    std::string receiver;  // as named to Callback
    std::string url;
    std::string file;
    HttpTaskCode code;
    HttpResponseInfoTag* response;
    long responseCode;  // the response's status at delivery; -1 without a response
    std::thread::id thread;
    HttpErrorInfo error;  // HttpRequest::LastError inside the callback
  };

  static constexpr std::chrono::seconds kWaitLimit{30};

  HttpCallback Callback(std::string receiver = {}) {
    return
        [this, receiver = std::move(receiver)](const std::string& url, const std::string& file,
                                               HttpTaskCode code, HttpResponseInfoTag* response) {
          std::lock_guard<std::mutex> lock(mutex_);
          entries_.push_back({receiver, url, file, code, response,
                              response ? response->responseCode : -1, std::this_thread::get_id(),
                              HttpRequest::LastError()});
          changed_.notify_all();
        };
  }

  // Waits until `count` completions have arrived, at most `limit`; true when they have.
  bool WaitFor(size_t count, std::chrono::seconds limit = kWaitLimit) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return entries_.size() >= count; });
  }

  // WaitFor, then what has arrived (fewer than `count` when the wait ran out).
  std::vector<Entry> WaitForEntries(size_t count) {
    WaitFor(count);
    return Entries();
  }

  std::vector<Entry> Entries() {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Entry> entries_;  // guarded by mutex_
};

}  // namespace quarn::test

#endif  // HTTPCLIENT_IMPLEMENT_TEST_COMPLETION_RECORDER_H_
