#include "base/file_util.h"

#include <windows.h>

namespace base {

namespace {

// Both system calls below are given room for MAX_PATH (260) characters, the terminating NUL
// included; longer paths count as not available.
constexpr DWORD kPathRoom = MAX_PATH;

}  // namespace

std::u16string ExecutablePath() {
  wchar_t buffer[kPathRoom];
  const DWORD length = GetModuleFileNameW(nullptr, buffer, kPathRoom);
  // A result that fills the buffer was cut: report nothing rather than a wrong path.
  if (length == 0 || length >= kPathRoom)
    return std::u16string();
  return std::u16string(reinterpret_cast<const char16_t*>(buffer), length);
}

std::optional<std::u16string> CurrentDirectory() {
  wchar_t buffer[kPathRoom];
  // On success the length without the NUL; when the buffer is too small, the room needed.
  const DWORD length = GetCurrentDirectoryW(kPathRoom, buffer);
  if (length == 0 || length >= kPathRoom)
    return std::nullopt;
  return std::u16string(reinterpret_cast<const char16_t*>(buffer), length);
}

bool DeleteFilePath(const std::u16string& path) {
  return DeleteFileW(reinterpret_cast<const wchar_t*>(path.c_str())) != 0;
}

}  // namespace base
