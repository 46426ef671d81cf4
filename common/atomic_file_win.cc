#include "common/atomic_file.h"

#include <windows.h>

#include <algorithm>

#include "common/scoped_handle_win.h"
#include "common/utf_string_conversions.h"

namespace base {

namespace {

// Leaves the system's reason for the step that failed in `error`; false.
bool Fail(std::string* error, const char* step, DWORD code) {
  if (error)
    *error = std::string(step) + " failed, error " + std::to_string(code);
  return false;
}

const wchar_t* Wide(const std::u16string& path) {
  return reinterpret_cast<const wchar_t*>(path.c_str());
}

// Writes `data` to the new file at `temporary`; on failure the file is gone again.
bool WriteNewFile(ScopedHandle& file,
                  const std::u16string& temporary,
                  std::string_view data,
                  std::string* error) {
  size_t done = 0;
  while (done < data.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size() - done, 1 << 20));
    DWORD written = 0;
    if (!WriteFile(file.get(), data.data() + done, chunk, &written, nullptr) || written == 0) {
      Fail(error, "WriteFile", GetLastError());
      file.close();
      DeleteFileW(Wide(temporary));
      return false;
    }
    done += written;
  }
  // A failing close can report a write that did not reach the file.
  if (!FlushFileBuffers(file.get()) || !file.close()) {
    Fail(error, "FlushFileBuffers", GetLastError());
    file.close();
    DeleteFileW(Wide(temporary));
    return false;
  }
  return true;
}

}  // namespace

bool WriteFileAtomically(const std::u16string& path, std::string_view data, std::string* error) {
  static volatile LONG counter = 0;
  // CREATE_NEW never opens what is already there, a link included; a name that is taken (a
  // leftover of an earlier process with the same id) is passed over for the next one.
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::string suffix = "." + std::to_string(GetCurrentProcessId()) + "." +
                               std::to_string(InterlockedIncrement(&counter));
    const std::u16string temporary = path + std::u16string(suffix.begin(), suffix.end());
    ScopedHandle file(CreateFileW(Wide(temporary), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
      const DWORD code = GetLastError();
      if (code == ERROR_FILE_EXISTS)
        continue;
      return Fail(error, "CreateFileW", code);
    }
    if (!WriteNewFile(file, temporary, data, error))
      return false;
    // A link at `path` is replaced as a directory entry, not followed.
    if (!MoveFileExW(Wide(temporary), Wide(path),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      Fail(error, "MoveFileExW", GetLastError());
      DeleteFileW(Wide(temporary));
      return false;
    }
    return true;
  }
  return Fail(error, "CreateFileW", ERROR_FILE_EXISTS);
}

bool WriteFileAtomically(const std::string& utf8_path, std::string_view data, std::string* error) {
  std::u16string path;
  if (!UTF8ToUTF16(utf8_path, &path)) {
    if (error)
      *error = "path is not UTF-8";
    return false;
  }
  return WriteFileAtomically(path, data, error);
}

}  // namespace base
