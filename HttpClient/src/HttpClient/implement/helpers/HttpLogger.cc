#include "HttpClient/implement/helpers/HttpLogger.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace {

std::atomic<HttpLogFunc> g_log_func{nullptr};

// The callable sink is swapped under a lock and called through a shared copy, so a sink
// that is replaced while another thread logs stays alive until that call returns.
std::mutex g_log_callback_mutex;
std::shared_ptr<const HttpLogCallback> g_log_callback;  // guarded by g_log_callback_mutex

// The source file's name without its folders: __FILE__ holds the path the build machine
// compiled, which says nothing to the reader of a log.
const char* SourceFileName(const char* path) {
  const char* name = path;
  for (const char* c = path; c && *c; ++c) {
    if (*c == '/' || *c == '\\')
      name = c + 1;
  }
  return name;
}

}  // namespace

HttpLogger::HttpLogger(const char* file, int32_t line, const char* function, int32_t level)
    : file_(SourceFileName(file)),
      line_(line),
      function_(function),
      level_(level),
      sink_(GetLogFunc()) {}

HttpLogger::~HttpLogger() {
  if (sink_) {
    const std::string text = text_.str();
    sink_(file_, line_, function_, level_, text.c_str());
  }
}

HttpLogFunc GetLogFunc() {
  return g_log_func.load(std::memory_order_acquire);
}

void SetLogFunc(HttpLogFunc func) {
  g_log_func.store(func, std::memory_order_release);
}

void SetLogCallback(HttpLogCallback callback) {
  std::shared_ptr<const HttpLogCallback> next;
  if (callback)
    next = std::make_shared<const HttpLogCallback>(std::move(callback));
  std::lock_guard<std::mutex> lock(g_log_callback_mutex);
  g_log_callback = std::move(next);
}

void ForwardLog(const char* file,
                int32_t line,
                const char* function,
                int32_t level,
                const char* message) {
  std::shared_ptr<const HttpLogCallback> callback;
  {
    std::lock_guard<std::mutex> lock(g_log_callback_mutex);
    callback = g_log_callback;
  }
  if (!callback)
    return;
  const int lineNumber = line;
  const int levelNumber = level;
  (*callback)(std::string(file ? file : ""), lineNumber, std::string(function ? function : ""),
              levelNumber, std::string(message ? message : ""));
}
