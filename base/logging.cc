// Placeholder: the logging facility lands with the foundation work.
#include "base/logging.h"

namespace logging {
bool StartLogging(const LogSettings&) { return true; }
void SetLogLineItems(bool, bool, bool, bool) {}
void SetLowestLogSeverity(LogSeverity) {}
LogSeverity GetLowestLogSeverity() { return 0; }
bool IsSeverityLogged(LogSeverity) { return false; }
LogRecord::LogRecord(const char*, int, LogSeverity severity) : severity_(severity) {}
LogRecord::~LogRecord() = default;
}  // namespace logging
