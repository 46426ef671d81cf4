#include "base/files/program_file.h"

#include "base/files/program_file_platform.h"

namespace base {

ProgramFile::ProgramFile() = default;

ProgramFile::~ProgramFile() = default;

ProgramFile::OpenResult ProgramFile::Open(const std::string& path, std::string* error) {
  Close();
  const OpenResult result = OpenProgram(path, &handle_, error);
  if (result == OpenResult::kOpened)
    path_ = path;
  return result;
}

bool ProgramFile::ReadAll(const std::function<void(const uint8_t* bytes, size_t count)>& consume,
                          std::string* error) {
  if (!IsOpen()) {
    *error = "no file is open";
    return false;
  }
  read_ = ReadProgram(*handle_, consume, error);
  return read_;
}

LaunchResult ProgramFile::RunAndWait(const std::vector<std::string>& argv,
                                     std::optional<std::chrono::milliseconds> time_limit,
                                     const LaunchStartedCallback& on_started) {
  if (!IsOpen()) {
    LaunchResult result;
    result.error = "no file is open";
    return result;
  }
  if (!read_) {
    LaunchResult result;
    result.error = "the file was not read before its start";
    return result;
  }
  return RunProgramAndWait(*handle_, path_, argv, time_limit, on_started);
}

void ProgramFile::Close() {
  handle_.reset();
  path_.clear();
  read_ = false;
}

}  // namespace base
