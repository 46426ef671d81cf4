#ifndef BASE_LOGGING_H_
#define BASE_LOGGING_H_

// The updater's line-oriented log. Every line reads
//   [pid:tid:MMDD/hhmmss.mmm:SEVERITY:file.cc(123)] message
// and reaches the file with a single append-only write, so lines of several threads or
// processes never mix. ERROR and above are copied to standard error.
//
//   LOG(INFO) << "appKey:" << app_key;

#include <cstdint>
#include <optional>
#include <sstream>
#include <string>

namespace logging {

using LogSeverity = int;
inline constexpr LogSeverity LOG_VERBOSE = -1;
inline constexpr LogSeverity LOG_INFO = 0;
inline constexpr LogSeverity LOG_WARNING = 1;
inline constexpr LogSeverity LOG_ERROR = 2;
inline constexpr LogSeverity LOG_FATAL = 3;

enum LoggingDestination : uint32_t {
  LogToNone = 0,
  LogToFile = 1,
  LogToDebugger = 2,
};

enum LogFileStart : int {
  Fresh = 0,   // delete an existing file when logging starts
  Append = 1,  // keep it and append
};

struct LogSettings {
  uint32_t destinations = LogToFile;
  // None means "debug.log" beside the executable.
  std::optional<std::u16string> filePath;
  LogFileStart startMode = Append;
};

// Applies `settings` (and "v"/"vmodule" of the process command line) and opens the file.
// True when the file is open or file output is not asked for.
bool StartLogging(const LogSettings& settings);
void SetLogLineItems(bool process_id, bool thread_id, bool timestamp, bool tick_count);
// Stores min(level, LOG_FATAL).
void SetLowestLogSeverity(LogSeverity level);
LogSeverity GetLowestLogSeverity();
bool IsSeverityLogged(LogSeverity severity);

// One message under construction; written when destroyed.
class LogRecord {
 public:
  LogRecord(const char* file, int line, LogSeverity severity);
  ~LogRecord();
  LogRecord(const LogRecord&) = delete;
  LogRecord& operator=(const LogRecord&) = delete;

  std::ostream& stream() { return stream_; }

 private:
  LogSeverity severity_;
  std::ostringstream stream_;
};

// Swallows the stream in the branch of LOG() that does not log.
class LogVoidify {
 public:
  void operator&(std::ostream&) {}
};

}  // namespace logging

#define LOG_IS_ON(severity) (::logging::IsSeverityLogged(::logging::LOG_##severity))
#define LOG(severity)                   \
  !LOG_IS_ON(severity) ? (void)0        \
                       : ::logging::LogVoidify() & \
                             ::logging::LogRecord(__FILE__, __LINE__, ::logging::LOG_##severity).stream()

#endif  // BASE_LOGGING_H_
