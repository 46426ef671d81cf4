#include "base/files/program_file_platform.h"

#include <windows.h>

#include "base/files/own_file_win.h"
#include "base/last_error_win.h"
#include "common/scoped_handle_win.h"
#include "common/utf_string_conversions.h"

namespace base {

struct ProgramFile::Handle {
  ScopedHandle file;
};

void ProgramFile::HandleDeleter::operator()(Handle* handle) const {
  delete handle;
}

ProgramFile::OpenResult OpenProgram(const std::string& path,
                                    ProgramFile::HandlePtr* handle,
                                    std::string* error) {
  using OpenResult = ProgramFile::OpenResult;
  std::u16string wide;
  if (!UTF8ToUTF16(path, &wide)) {
    *error = "the path is not UTF-8";
    return OpenResult::kFailed;
  }
  // Sharing read only: while the handle is open nobody can write, rename or delete the file.
  // A reparse point (a link) is opened as itself, so that it can be refused.
  ScopedHandle file(CreateFileW(reinterpret_cast<const wchar_t*>(wide.c_str()), GENERIC_READ,
                                FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file.valid()) {
    const DWORD code = GetLastError();
    *error = LastErrorText("CreateFileW");
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
      return OpenResult::kMissing;
    if (code == ERROR_SHARING_VIOLATION) {
      *error = "another program has it open for writing or deleting";
      return OpenResult::kRefused;
    }
    return OpenResult::kFailed;
  }

  const std::string refusal = OwnFileRefusal(file.get());
  if (!refusal.empty()) {
    *error = refusal;
    return OpenResult::kRefused;
  }
  handle->reset(new ProgramFile::Handle{ScopedHandle(file.release())});
  return OpenResult::kOpened;
}

bool ReadProgram(ProgramFile::Handle& handle,
                 const std::function<void(const uint8_t* bytes, size_t count)>& consume,
                 std::string* error) {
  const HANDLE file = handle.file.get();
  LARGE_INTEGER start{};
  if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) {
    *error = LastErrorText("SetFilePointerEx");
    return false;
  }
  uint8_t buffer[64 * 1024];
  for (;;) {
    DWORD count = 0;
    if (!ReadFile(file, buffer, sizeof(buffer), &count, nullptr)) {
      *error = LastErrorText("ReadFile");
      return false;
    }
    if (count == 0)
      return true;
    consume(buffer, count);
  }
}

LaunchResult RunProgramAndWait(const ProgramFile::Handle& /*handle*/,
                               const std::string& path,
                               const std::vector<std::string>& argv,
                               std::optional<std::chrono::milliseconds> time_limit,
                               const LaunchStartedCallback& on_started) {
  if (argv.empty()) {
    LaunchResult result;
    result.error = "no program given";
    return result;
  }
  // The system opens the program by its path, which names the held file: nobody can have
  // renamed or replaced it.
  std::vector<std::string> command = argv;
  command[0] = path;
  return LaunchProcessAndWait(command, time_limit, on_started);
}

}  // namespace base
