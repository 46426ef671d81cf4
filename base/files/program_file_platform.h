#ifndef BASE_FILES_PROGRAM_FILE_PLATFORM_H_
#define BASE_FILES_PROGRAM_FILE_PLATFORM_H_

// The platform's half of base/program_file.h (program_file_posix.cc, program_file_win.cc).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/files/program_file.h"
#include "base/process/process_launch.h"

namespace base {

// Opens and checks the program at `path` as ProgramFile::Open describes. Sets `*handle` only
// when the result is kOpened; on every other result nothing stays open.
ProgramFile::OpenResult OpenProgram(const std::string& path,
                                    ProgramFile::HandlePtr* handle,
                                    std::string* error);

// Reads the whole file behind `handle` from its start, as ProgramFile::ReadAll describes;
// what it read is what RunProgramAndWait then starts.
bool ReadProgram(ProgramFile::Handle& handle,
                 const std::function<void(const uint8_t* bytes, size_t count)>& consume,
                 std::string* error);

// Starts the file behind `handle`, opened from `path` and read by ReadProgram, and waits for
// its end.
LaunchResult RunProgramAndWait(const ProgramFile::Handle& handle,
                               const std::string& path,
                               const std::vector<std::string>& argv,
                               std::optional<std::chrono::milliseconds> time_limit,
                               const LaunchStartedCallback& on_started);

}  // namespace base

#endif  // BASE_FILES_PROGRAM_FILE_PLATFORM_H_
