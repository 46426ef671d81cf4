#include "base/logging.h"

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "base/append_file.h"
#include "base/command_line.h"
#include "base/file_path.h"
#include "base/file_util.h"
#include "base/process_info.h"
#include "base/vlog.h"

namespace logging {

namespace {

constexpr char16_t kDebugLogName[] = u"debug.log";

// Settings: written on the main thread at start, read by any thread that logs.
std::atomic<uint32_t> g_destinations{LogToFile};
std::atomic<LogSeverity> g_lowest_severity{LOG_INFO};
std::atomic<bool> g_item_process_id{false};
std::atomic<bool> g_item_thread_id{false};
std::atomic<bool> g_item_timestamp{true};
std::atomic<bool> g_item_tick_count{false};
std::atomic<const VlogInfo*> g_vlog_info{nullptr};

// The log file. The lock only covers opening, switching and writing through the handle, so
// a line written while another thread reopens the file never uses a closed handle.
struct LogFile {
  std::mutex lock;
  base::AppendOnlyFile file;           // guarded by `lock`
  std::optional<std::u16string> path;  // guarded by `lock`; none: beside the executable
  bool given_up = false;               // guarded by `lock`; set when no directory is left to try
  uint64_t max_bytes = 0;              // guarded by `lock`; 0: no limit
  // Replaced VlogInfo objects stay alive: a VLOG of another thread may still read one.
  std::vector<std::unique_ptr<VlogInfo>> vlog_infos;  // guarded by `lock`
};

LogFile& TheLogFile() {
  // Never destroyed, so that statements in static destructors still find it.
  static LogFile* const log_file = new LogFile;
  return *log_file;
}

std::u16string DefaultLogPath() {
  return base::DirectoryWithSeparator(base::ExecutablePath()) + kDebugLogName;
}

// Makes sure the file is open; falls back to "debug.log" in the current directory.
bool EnsureFileOpenLocked(LogFile& log) {
  if (log.file.IsOpen())
    return true;
  if (log.given_up)
    return false;
  if (!log.path)
    log.path = DefaultLogPath();
  if (log.file.Open(*log.path))
    return true;

  const std::optional<std::u16string> current = base::CurrentDirectory();
  if (!current) {
    log.given_up = true;
    return false;
  }
  std::u16string fallback = *current;
  if (fallback.empty() || !base::IsPathSeparator(fallback.back()))
    fallback.push_back(base::PathSeparator());
  fallback += kDebugLogName;
  log.path = fallback;
  return log.file.Open(fallback);
}

// Starts a fresh file when `line` would take the open one past its limit; the full one is
// kept as "<name>.old". When it cannot be renamed it is removed, so the limit holds anyway.
void RotateIfFullLocked(LogFile& log, size_t line) {
  if (log.max_bytes == 0 || !log.path)
    return;
  const std::optional<uint64_t> size = log.file.Size();
  if (!size || *size == 0 || *size + line <= log.max_bytes)
    return;
  log.file.Close();
  if (!base::ReplaceFilePath(*log.path, *log.path + u".old"))
    base::DeleteFilePath(*log.path);
}

void ApplyVerboseSwitches() {
  const CommandLineSwitches* command_line = ProcessCommandLine();
  if (!command_line || (!command_line->IsPresent("v") && !command_line->IsPresent("vmodule")))
    return;
  auto info = std::make_unique<VlogInfo>(command_line->SwitchValue("v"),
                                         command_line->SwitchValue("vmodule"));
  if (const std::optional<int> level = info->max_vlog_level()) {
    // -INT_MIN does not fit an int; the highest severity there is serves the same purpose.
    const int64_t lowest = -static_cast<int64_t>(*level);
    g_lowest_severity = static_cast<LogSeverity>(std::min<int64_t>(lowest, INT_MAX));
  }
  LogFile& log = TheLogFile();
  std::lock_guard<std::mutex> guard(log.lock);
  g_vlog_info = info.get();
  log.vlog_infos.push_back(std::move(info));
}

void WriteToStandardError(const std::string& text) {
  fwrite(text.data(), 1, text.size(), stderr);
  fflush(stderr);
}

}  // namespace

bool StartLogging(const LogSettings& settings) {
  ApplyVerboseSwitches();
  g_destinations = settings.destinations;
  if (!(settings.destinations & LogToFile))
    return true;

  LogFile& log = TheLogFile();
  std::lock_guard<std::mutex> guard(log.lock);
  log.file.Close();
  log.given_up = false;
  log.path = settings.filePath;
  log.max_bytes = settings.maxFileBytes;
  if (settings.startMode == Fresh)
    base::DeleteFilePath(log.path ? *log.path : DefaultLogPath());
  return EnsureFileOpenLocked(log);
}

void SetLogLineItems(bool process_id, bool thread_id, bool timestamp, bool tick_count) {
  g_item_process_id = process_id;
  g_item_thread_id = thread_id;
  g_item_timestamp = timestamp;
  g_item_tick_count = tick_count;
}

void SetLowestLogSeverity(LogSeverity level) {
  g_lowest_severity = std::min(level, LOG_FATAL);
}

LogSeverity GetLowestLogSeverity() {
  return g_lowest_severity;
}

bool IsSeverityLogged(LogSeverity severity) {
  return severity >= g_lowest_severity && (g_destinations != LogToNone || severity >= LOG_ERROR);
}

int GetVlogLevel(const char* file) {
  // Without "vmodule" the lowest severity decides: -2 allows verbose levels up to 2.
  const int64_t from_severity = -static_cast<int64_t>(g_lowest_severity.load());
  const int default_level = static_cast<int>(std::clamp<int64_t>(from_severity, INT_MIN, INT_MAX));
  const VlogInfo* info = g_vlog_info;
  return info ? info->GetVlogLevel(file ? file : "", default_level) : default_level;
}

std::string SeverityName(LogSeverity severity) {
  switch (severity) {
    case LOG_INFO:
      return "INFO";
    case LOG_WARNING:
      return "WARNING";
    case LOG_ERROR:
      return "ERROR";
    case LOG_FATAL:
      return "FATAL";
  }
  if (severity < 0)
    return "VERBOSE" + std::to_string(-static_cast<int64_t>(severity));
  return "UNKNOWN";
}

std::string FormatLinePrefix(const LineItems& items,
                             const LinePrefixValues& values,
                             LogSeverity severity,
                             const char* file,
                             int line) {
  std::string prefix = "[";
  if (items.process_id)
    prefix += std::to_string(values.process_id) + ":";
  if (items.thread_id)
    prefix += std::to_string(values.thread_id) + ":";
  if (items.timestamp) {
    // Each field is clamped to its width so that a bad clock cannot widen the prefix.
    const base::LocalTime& t = values.time;
    char stamp[32];
    snprintf(stamp, sizeof(stamp), "%02d%02d/%02d%02d%02d.%03d:", std::clamp(t.month, 0, 99),
             std::clamp(t.day, 0, 99), std::clamp(t.hour, 0, 99), std::clamp(t.minute, 0, 99),
             std::clamp(t.second, 0, 99), std::clamp(t.millisecond, 0, 999));
    prefix += stamp;
  }
  if (items.tick_count)
    prefix += std::to_string(values.tick_count) + ":";
  prefix += SeverityName(severity);

  const char* name = file ? file : "";
  for (const char* p = name; *p; ++p) {
    if (*p == '/' || *p == '\\')
      name = p + 1;
  }
  prefix += ":";
  prefix += name;
  // Appended piece by piece: GCC 12 at -O3 reports a false -Wrestrict for "(" + std::string.
  prefix += "(";
  prefix += std::to_string(line);
  prefix += ")] ";
  return prefix;
}

LogRecord::LogRecord(const char* file, int line, LogSeverity severity) : severity_(severity) {
  LineItems items;
  items.process_id = g_item_process_id;
  items.thread_id = g_item_thread_id;
  items.timestamp = g_item_timestamp;
  items.tick_count = g_item_tick_count;
  LinePrefixValues values;
  if (items.process_id)
    values.process_id = base::CurrentProcessId();
  if (items.thread_id)
    values.thread_id = base::CurrentThreadId();
  if (items.timestamp)
    values.time = base::LocalTimeNow();
  if (items.tick_count)
    values.tick_count = base::TickCount();
  stream_ << FormatLinePrefix(items, values, severity, file, line);
}

LogRecord::~LogRecord() {
  std::string text = std::move(stream_).str();
  text.push_back('\n');

  const uint32_t destinations = g_destinations;
  if ((destinations & LogToDebugger) || severity_ >= LOG_ERROR)
    WriteToStandardError(text);

  if (destinations & LogToFile) {
    LogFile& log = TheLogFile();
    std::lock_guard<std::mutex> guard(log.lock);
    // A failed or short write is not retried: the next line is written as usual.
    if (EnsureFileOpenLocked(log)) {
      RotateIfFullLocked(log, text.size());
      if (EnsureFileOpenLocked(log))
        log.file.Write(text);
    }
  }

  if (severity_ == LOG_FATAL)
    abort();
}

}  // namespace logging
