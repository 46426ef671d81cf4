#include "base/files/file_util.h"

#include <windows.h>

#include <limits>
#include <string>

#include "base/files/own_file_win.h"
#include "common/atomic_file.h"
#include "common/scoped_handle_win.h"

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

bool ReplaceFilePath(const std::u16string& from, const std::u16string& to) {
  return MoveFileExW(reinterpret_cast<const wchar_t*>(from.c_str()),
                     reinterpret_cast<const wchar_t*>(to.c_str()), MOVEFILE_REPLACE_EXISTING) != 0;
}

AsideResult MoveContentsAside(const std::u16string& path,
                              const std::u16string& aside,
                              size_t max_bytes) {
  if (max_bytes > std::numeric_limits<DWORD>::max())
    return AsideResult::kFailed;
  // Shares everything: the holders that kept the rename from happening keep the file open.
  const ScopedHandle file(
      CreateFileW(reinterpret_cast<const wchar_t*>(path.c_str()), GENERIC_READ | GENERIC_WRITE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_ATTRIBUTE_NORMAL | kOwnFileOpenFlags, nullptr));
  if (!file.valid() || !OwnFileRefusal(file.get()).empty())
    return AsideResult::kFailed;
  std::string contents(max_bytes, '\0');
  size_t done = 0;
  while (done < max_bytes) {
    DWORD count = 0;
    if (!ReadFile(file.get(), contents.data() + done, static_cast<DWORD>(max_bytes - done), &count,
                  nullptr)) {
      return AsideResult::kFailed;
    }
    if (count == 0)
      break;
    done += count;
  }
  contents.resize(done);
  const bool kept = WriteFileAtomically(aside, contents);
  LARGE_INTEGER start{};
  if (!SetFilePointerEx(file.get(), start, nullptr, FILE_BEGIN) || !SetEndOfFile(file.get()))
    return AsideResult::kFailed;
  return kept ? AsideResult::kMoved : AsideResult::kEmptiedOnly;
}

std::optional<uint64_t> FreeDiskBytes(const std::u16string& dir) {
  // What this user may use: quotas count, unlike the disk's total free space.
  ULARGE_INTEGER available{};
  if (!GetDiskFreeSpaceExW(reinterpret_cast<const wchar_t*>(dir.c_str()), &available, nullptr,
                           nullptr)) {
    return std::nullopt;
  }
  return available.QuadPart;
}

}  // namespace base
