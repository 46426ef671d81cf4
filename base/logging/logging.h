#ifndef BASE_LOGGING_LOGGING_H_
#define BASE_LOGGING_LOGGING_H_

// The updater's line-oriented log. Every line reads
//   [pid:tid:MMDD/hhmmss.mmm:SEVERITY:file.cc(123)] message
// (the first items as SetLogLineItems() chose) and reaches the file with a single
// append-only write, so lines of several threads or processes never mix. ERROR and above
// are copied to standard error; with LogToDebugger every line is.
//
//   LOG(INFO) << "appKey:" << app_key;
//
// Settings are made on the main thread before other threads start; log statements may then
// come from any thread.

#include <cstdint>
#include <optional>
#include <sstream>
#include <string>

#include "base/time/time_util.h"

namespace logging {

// Negative values are verbose levels: -N is verbose level N.
using LogSeverity = int;
inline constexpr LogSeverity LOG_VERBOSE = -1;
inline constexpr LogSeverity LOG_INFO = 0;
inline constexpr LogSeverity LOG_WARNING = 1;
inline constexpr LogSeverity LOG_ERROR = 2;
inline constexpr LogSeverity LOG_FATAL = 3;

enum LoggingDestination : uint32_t {
  LogToNone = 0,
  LogToFile = 1,
  // Every line goes to the debugger output (OutputDebugStringA; POSIX has none) and to
  // standard error.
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
  // When a line would take the file past this many bytes, the file is first renamed to its
  // name with ".old" appended (replacing an older one) and a fresh file is started, so the
  // log and its one older file together stay under twice this size. 0: no limit.
  uint64_t maxFileBytes = 0;
};

// Applies "v"/"vmodule" of the process command line (when it was initialised) and
// `settings`, and opens the file. True when the file is open or file output is not asked
// for. When the file cannot be opened, lines go to "debug.log" in the current directory,
// the first of them a WARNING that names the refused file and why it was refused; when that
// fails too, no file gets them and each later line tries again.
bool StartLogging(const LogSettings& settings);
void SetLogLineItems(bool process_id, bool thread_id, bool timestamp, bool tick_count);
// Stores min(level, LOG_FATAL).
void SetLowestLogSeverity(LogSeverity level);
LogSeverity GetLowestLogSeverity();
// At least the lowest logged severity, and a destination is set or it is ERROR or above.
bool IsSeverityLogged(LogSeverity severity);
// The verbose level that VLOG statements of `file` are logged up to.
int GetVlogLevel(const char* file);

// One message under construction: the line prefix followed by what is streamed in. It is
// written when destroyed; a FATAL record then ends the process.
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

// Building blocks of the prefix, exposed so that its format can be checked with fixed values.
struct LineItems {
  bool process_id = false;
  bool thread_id = false;
  bool timestamp = true;
  bool tick_count = false;
};
struct LinePrefixValues {
  uint32_t process_id = 0;
  uint32_t thread_id = 0;
  base::LocalTime time;
  uint32_t tick_count = 0;
};
// "INFO", "WARNING", "ERROR", "FATAL", "VERBOSE<N>" for -N, "UNKNOWN" above FATAL.
std::string SeverityName(LogSeverity severity);
// The prefix up to and including ")] ". `file` is cut after its last "/" or "\".
std::string FormatLinePrefix(const LineItems& items,
                             const LinePrefixValues& values,
                             LogSeverity severity,
                             const char* file,
                             int line);

}  // namespace logging

#define LOG_IS_ON(severity) (::logging::IsSeverityLogged(::logging::LOG_##severity))
#define LOG(severity)             \
  !LOG_IS_ON(severity)            \
      ? (void)0                   \
      : ::logging::LogVoidify() & \
            ::logging::LogRecord(__FILE__, __LINE__, ::logging::LOG_##severity).stream()

// Verbose statements, logged when `level` is at most the level that "v"/"vmodule" give.
#define VLOG_IS_ON(level) ((level) <= ::logging::GetVlogLevel(__FILE__))
#define VLOG(level)  \
  !VLOG_IS_ON(level) \
      ? (void)0      \
      : ::logging::LogVoidify() & ::logging::LogRecord(__FILE__, __LINE__, -(level)).stream()

#endif  // BASE_LOGGING_LOGGING_H_
