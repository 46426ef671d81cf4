#ifndef HTTPCLIENT_IMPLEMENT_HELPERS_HTTPLOGGER_H_
#define HTTPCLIENT_IMPLEMENT_HELPERS_HTTPLOGGER_H_

#include <cstdint>
#include <sstream>
#include <string>

#include "HttpClient/HttpTypes.h"

// The library's log convention: one statement captures its source file's name, line,
// function, level and the sink current when it began, composes its text by stream insertion
// and, when it ends, calls that sink exactly once. Without a sink the text is dropped. The
// library writes no file of its own and does not filter by level.
//
// The function names and the texts, misspellings included, are output that callers' log
// readers match: they stay as they are.
//
//   HTTP_LOG(1) << "failed to set URL:" << curl_easy_strerror(code);
class HttpLogger {
 public:
  HttpLogger(const char* file, int32_t line, const char* function, int32_t level);
  ~HttpLogger();
  HttpLogger(const HttpLogger&) = delete;
  HttpLogger& operator=(const HttpLogger&) = delete;

  std::ostringstream& stream() { return text_; }

 private:
  const char* file_;
  int32_t line_;
  const char* function_;
  int32_t level_;
  HttpLogFunc sink_;
  std::ostringstream text_;
};

#define HTTP_LOG(level) HttpLogger(__FILE__, __LINE__, __func__, (level)).stream()
// The same under another function's name: a step that a function hands to a helper keeps
// the name its lines always had.
#define HTTP_LOG_AS(function, level) HttpLogger(__FILE__, __LINE__, (function), (level)).stream()

// The current sink (`logFunc`). Readers and writers may be on different threads.
HttpLogFunc GetLogFunc();
void SetLogFunc(HttpLogFunc func);

// The callable sink of the second InitHttp form (`logCallback`); an empty one clears it.
void SetLogCallback(HttpLogCallback callback);

// The plain sink that forwards to `logCallback`; does nothing while that is empty.
void ForwardLog(const char* file,
                int32_t line,
                const char* function,
                int32_t level,
                const char* message);

#endif  // HTTPCLIENT_IMPLEMENT_HELPERS_HTTPLOGGER_H_
