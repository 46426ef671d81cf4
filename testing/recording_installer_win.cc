/*
 * Uses one prebuilt program as the package for every exit code and passes the record path and the
 * code through the environment. `Environment` must therefore be called after `Package`; before
 * that it carries the code 0.
 */
#include "testing/recording_installer.h"

#include <utility>

#include "testing/build_path.h"
#include "testing/command_line_recorder.h"
#include "testing/scoped_temp_dir.h"

namespace quarn::test {

namespace {

// The recorder program's bytes, read once.
const std::string& RecorderBytes() {
  // Kept for the life of the process, an empty result included, so a failed read is not tried
  // again.
  static const std::string bytes =
      ReadFileToString(NativeBuildPath(QUARN_COMMAND_LINE_RECORDER_EXE));
  return bytes;
}

}  // namespace

RecordingInstaller::RecordingInstaller(std::string record_path)
    : record_path_(std::move(record_path)) {}

bool RecordingInstaller::ok() const {
  return !RecorderBytes().empty();
}

std::string RecordingInstaller::Package(int exit_code) {
  exit_code_ = exit_code;
  return RecorderBytes();
}

std::map<std::string, std::string> RecordingInstaller::Environment() const {
  return {{kRecordFileVariable, record_path_}, {kExitCodeVariable, std::to_string(exit_code_)}};
}

std::optional<std::vector<std::string>> RecordingInstaller::Arguments() const {
  std::optional<CommandLineRecord> record = ReadCommandLineRecord(record_path_);
  if (!record.has_value() || record->args.empty())
    return std::nullopt;
  // The first entry is the program itself. A run without arguments thus gives an empty vector, not
  // nullopt.
  record->args.erase(record->args.begin());
  return record->args;
}

}  // namespace quarn::test
