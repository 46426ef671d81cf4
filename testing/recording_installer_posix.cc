/*
 * Makes the package as a shell script that carries the record path and exit code in its own text,
 * then reads back the file the script wrote. The script has to run between `Package` and
 * `Arguments`.
 */
#include "testing/recording_installer.h"

#include <utility>

#include "testing/scoped_temp_dir.h"

namespace quarn::test {

RecordingInstaller::RecordingInstaller(std::string record_path)
    : record_path_(std::move(record_path)) {}

bool RecordingInstaller::ok() const {
  return true;
}

// The path stands between single quotes, so the shell takes blanks and `$` in it literally; it
// must not contain a single quote itself.
std::string RecordingInstaller::Package(int exit_code) {
  exit_code_ = exit_code;
  // One argument a line; the script needs nothing from its environment.
  return "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" + record_path_ + "'\nexit " +
         std::to_string(exit_code) + "\n";
}

std::map<std::string, std::string> RecordingInstaller::Environment() const {
  return {};
}

std::optional<std::vector<std::string>> RecordingInstaller::Arguments() const {
  const std::string record = ReadFileToString(record_path_);
  if (record.empty())
    return std::nullopt;
  std::vector<std::string> args;
  size_t start = 0;
  // "a\nbc\n" gives "a" and "bc"; a bare newline gives an empty argument.
  while (start < record.size()) {
    const size_t end = record.find('\n', start);
    if (end == std::string::npos)
      return std::nullopt;  // the script ends every line
    args.push_back(record.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

}  // namespace quarn::test
