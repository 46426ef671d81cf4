#ifndef TESTING_HTTP_LOG_CAPTURE_H_
#define TESTING_HTTP_LOG_CAPTURE_H_

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "HttpClient/implement/UpdaterAccess.h"

namespace quarn::test {

// Installs itself as the HTTP client library's log sink for its lifetime and keeps every
// line. Header-only, for tests that link the library; one instance at a time.
class HttpLogCapture {
 public:
  struct Line {
    std::string function;
    int32_t level;
    std::string message;
    std::string file;
    int32_t line;
    std::thread::id thread;  // the thread that logged it
  };

  HttpLogCapture() {
    {
      std::lock_guard<std::mutex> lock(Mutex());
      Store().clear();
    }
    SetLogSinkForTesting(&Sink);
  }
  ~HttpLogCapture() { SetLogSinkForTesting(nullptr); }
  HttpLogCapture(const HttpLogCapture&) = delete;
  HttpLogCapture& operator=(const HttpLogCapture&) = delete;

  std::vector<Line> Lines() const {
    std::lock_guard<std::mutex> lock(Mutex());
    return Store();
  }
  // The lines so far, which are then forgotten.
  std::vector<Line> Take() {
    std::lock_guard<std::mutex> lock(Mutex());
    return std::exchange(Store(), {});
  }
  // "function:message" of every line so far, for matchers.
  std::vector<std::string> FunctionsAndMessages() const {
    std::vector<std::string> out;
    for (const Line& line : Lines())
      out.push_back(line.function + ":" + line.message);
    return out;
  }
  // Lines logged by `function` at `level` whose message is exactly `message`.
  int Count(const std::string& function, int32_t level, const std::string& message) const {
    int count = 0;
    for (const Line& line : Lines())
      count += line.function == function && line.level == level && line.message == message;
    return count;
  }
  // True when some line's message contains `text`.
  bool AnyContains(const std::string& text) const {
    for (const Line& line : Lines()) {
      if (line.message.find(text) != std::string::npos)
        return true;
    }
    return false;
  }

  // The sink itself, for tests that hand the library a log function (HttpInit::InitHttp)
  // while a capture lives.
  static void Sink(const char* file,
                   int32_t line,
                   const char* function,
                   int32_t level,
                   const char* message) {
    std::lock_guard<std::mutex> lock(Mutex());
    Store().push_back(Line{function, level, message, file, line, std::this_thread::get_id()});
  }

 private:
  static std::mutex& Mutex() {
    static std::mutex mutex;
    return mutex;
  }
  static std::vector<Line>& Store() {
    static std::vector<Line> lines;  // guarded by Mutex()
    return lines;
  }
};

}  // namespace quarn::test

#endif  // TESTING_HTTP_LOG_CAPTURE_H_
