#ifndef TESTING_SCOPED_LOG_CAPTURE_H_
#define TESTING_SCOPED_LOG_CAPTURE_H_

// Header-only so that the test-support library does not depend on base/: the test binary
// that includes it links base/ itself.

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "base/logging/logging.h"
#include "testing/scoped_temp_dir.h"

namespace quarn::test {

// One line of the updater's log, split at its prefix.
struct LogLine {
  std::string severity;  // "INFO", "WARNING", ...
  std::string file;      // source file name, e.g. "update_query.cc"
  std::string message;   // the text after ")] "

  bool operator==(const LogLine&) const = default;
};

inline void PrintTo(const LogLine& line, std::ostream* out) {
  *out << line.severity << ":" << line.file << ": " << line.message;
}

// Sends the updater's log to a fresh file, with the prefix items the updater uses, for the
// object's lifetime; afterwards logging goes nowhere. Logging is process-wide: one capture
// at a time, on the test's main thread.
class ScopedLogCapture {
 public:
  ScopedLogCapture() : path_(dir_.Append("capture.log")) {
    logging::SetLowestLogSeverity(logging::LOG_INFO);
    logging::LogSettings settings;
    settings.destinations = logging::LogToFile;
    settings.filePath = std::u16string(path_.begin(), path_.end());  // ASCII temp path
    settings.startMode = logging::Fresh;
    logging::StartLogging(settings);
    logging::SetLogLineItems(true, true, true, false);
  }
  ~ScopedLogCapture() {
    logging::LogSettings settings;
    settings.destinations = logging::LogToNone;
    logging::StartLogging(settings);
  }
  ScopedLogCapture(const ScopedLogCapture&) = delete;
  ScopedLogCapture& operator=(const ScopedLogCapture&) = delete;

  const std::string& path() const { return path_; }
  std::string Text() const { return ReadFileToString(path_); }

  // Every line so far. A line whose prefix is malformed comes back with severity
  // "MALFORMED" and the whole line as its message, so that comparisons show it.
  std::vector<LogLine> Lines() const { return ParseLog(Text()); }
  // True when some line so far is `line`.
  bool Contains(const LogLine& line) const {
    const std::vector<LogLine> lines = Lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  static std::vector<LogLine> ParseLog(const std::string& text) {
    static const std::regex kLine(
        R"(\[\d+:\d+:\d{4}/\d{6}\.\d{3}:(INFO|WARNING|ERROR|FATAL):([^/()]+)\(\d+\)\] (.*))");
    std::vector<LogLine> lines;
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) {
        end = text.size();
      }
      const std::string line = text.substr(start, end - start);
      std::smatch match;
      if (std::regex_match(line, match, kLine)) {
        lines.push_back({match[1], match[2], match[3]});
      } else {
        lines.push_back({"MALFORMED", "", line});
      }
      start = end + 1;
    }
    return lines;
  }

 private:
  ScopedTempDir dir_;
  std::string path_;
};

}  // namespace quarn::test

#endif  // TESTING_SCOPED_LOG_CAPTURE_H_
