#include "base/logging/logging.h"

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

#include "base/command_line.h"
#include "base/files/append_file.h"
#include "base/files/file_util.h"
#include "base/logging/debugger_output.h"
#include "base/logging/log_escape.h"
#include "base/logging/vlog.h"
#include "base/process/process_info.h"
#include "common/file_path.h"
#include "common/utf_string_conversions.h"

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
  // The message of a WARNING line about the file itself (why the file asked for was refused,
  // how a full one was set aside). It is written ahead of the next line rather than at once,
  // so that it carries the line items that callers set after StartLogging(). Empty: nothing
  // to say.
  std::string due_warning;  // guarded by `lock`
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

// Makes sure the file is open; falls back to "debug.log" in the current directory, and then
// leaves the reason for the file that was refused in `log.due_warning`.
bool EnsureFileOpenLocked(LogFile& log) {
  if (log.file.IsOpen())
    return true;
  if (log.given_up)
    return false;
  if (!log.path)
    log.path = DefaultLogPath();
  std::string why;
  if (log.file.Open(*log.path, &why))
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
  const std::u16string refused = *log.path;
  log.path = fallback;
  if (!log.file.Open(fallback))
    return false;
  log.due_warning = "The log file can not be used, this one takes its place:" +
                    base::EscapeForLog(base::UTF16ToUTF8(refused)) + " | " +
                    base::EscapeForLog(why);
  return true;
}

// Starts a fresh file when `line` would take the open one past its limit; the full one is
// kept as "<name>.old". A file that another process holds open cannot be renamed on
// Windows: its lines are copied there and it is emptied in place instead. When neither
// works it is removed, so that the limit holds anyway.
void RotateIfFullLocked(LogFile& log, size_t line) {
  if (log.max_bytes == 0 || !log.path)
    return;
  const std::optional<uint64_t> size = log.file.Size();
  if (!size || *size == 0 || *size + line <= log.max_bytes)
    return;
  log.file.Close();
  const std::u16string old = *log.path + u".old";
  if (base::ReplaceFilePath(*log.path, old))
    return;
  const std::string full = base::EscapeForLog(base::UTF16ToUTF8(*log.path));
  switch (base::MoveContentsAside(*log.path, old, static_cast<size_t>(*size))) {
    case base::AsideResult::kMoved:
      log.due_warning =
          "The full log could not be renamed (another process holds it open); "
          "its lines were copied to the older file and it was emptied:" +
          full;
      return;
    case base::AsideResult::kEmptiedOnly:
      log.due_warning =
          "The full log could not be renamed (another process holds it open) "
          "and the older file could not be written; it was emptied:" +
          full;
      return;
    case base::AsideResult::kFailed:
      break;
  }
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

// The prefix of a line written now, with the items that SetLogLineItems() chose.
std::string CurrentLinePrefix(LogSeverity severity, const char* file, int line) {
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
  return FormatLinePrefix(items, values, severity, file, line);
}

// `text` preceded by the line about the file itself, when that line is still due; it is due
// once.
std::string WithDueWarningLocked(LogFile& log, std::string text) {
  if (log.due_warning.empty())
    return text;
  std::string lines = CurrentLinePrefix(LOG_WARNING, __FILE__, __LINE__) + log.due_warning + "\n";
  log.due_warning.clear();
  return lines + text;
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
  log.due_warning.clear();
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
  stream_ << CurrentLinePrefix(severity, file, line);
}

LogRecord::~LogRecord() {
  std::string text = std::move(stream_).str();
  text.push_back('\n');

  const uint32_t destinations = g_destinations;
  if (destinations & LogToDebugger) {
    base::WriteToDebuggerOutput(text);
    WriteToStandardError(text);
  } else if (severity_ >= LOG_ERROR) {
    WriteToStandardError(text);
  }

  if (destinations & LogToFile) {
    LogFile& log = TheLogFile();
    std::lock_guard<std::mutex> guard(log.lock);
    // A failed or short write is not retried: the next line is written as usual.
    if (EnsureFileOpenLocked(log)) {
      // Rotated first: a warning that the rotation leaves goes ahead of this very line.
      RotateIfFullLocked(log, text.size());
      if (EnsureFileOpenLocked(log))
        log.file.Write(WithDueWarningLocked(log, std::move(text)));
    }
  }

  if (severity_ == LOG_FATAL)
    abort();
}

}  // namespace logging
