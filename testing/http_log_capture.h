#ifndef TESTING_HTTP_LOG_CAPTURE_H_
#define TESTING_HTTP_LOG_CAPTURE_H_

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "HttpClient/implement/HttpLogger.h"

namespace quarn::test {

// Installs itself as the HTTP client library's log sink for its lifetime and keeps every
// line. Header-only, for tests that link the library; one instance at a time.
class HttpLogCapture {
 public:
  struct Line {
    std::string function;
    int32_t level;
    std::string message;
  };

  HttpLogCapture() {
    {
      std::lock_guard<std::mutex> lock(Mutex());
      Store().clear();
    }
    SetLogFunc(&Sink);
  }
  ~HttpLogCapture() { SetLogFunc(nullptr); }
  HttpLogCapture(const HttpLogCapture&) = delete;
  HttpLogCapture& operator=(const HttpLogCapture&) = delete;

  std::vector<Line> Lines() const {
    std::lock_guard<std::mutex> lock(Mutex());
    return Store();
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

 private:
  static std::mutex& Mutex() {
    static std::mutex mutex;
    return mutex;
  }
  static std::vector<Line>& Store() {
    static std::vector<Line> lines;  // guarded by Mutex()
    return lines;
  }
  static void Sink(const char*, int32_t, const char* function, int32_t level, const char* message) {
    std::lock_guard<std::mutex> lock(Mutex());
    Store().push_back(Line{function, level, message});
  }
};

}  // namespace quarn::test

#endif  // TESTING_HTTP_LOG_CAPTURE_H_
