#include "base/file_util.h"

#include <windows.h>

#include <limits>
#include <string>

#include "base/own_file_win.h"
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

bool WriteFileAtomically(const std::u16string& path, std::string_view data) {
  if (data.size() > std::numeric_limits<DWORD>::max())
    return false;
  // CREATE_NEW never opens what is already there, a link included; a name that is taken is
  // passed over for the next one.
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::string suffix = "." + std::to_string(GetCurrentProcessId()) + "." +
                               std::to_string(GetTickCount64()) + "." + std::to_string(attempt);
    const std::u16string temporary = path + std::u16string(suffix.begin(), suffix.end());
    const wchar_t* name = reinterpret_cast<const wchar_t*>(temporary.c_str());
    const HANDLE file =
        CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_EXISTS)
        continue;
      return false;
    }
    DWORD written = 0;
    bool ok = WriteFile(file, data.data(), static_cast<DWORD>(data.size()), &written, nullptr) &&
              written == data.size() && FlushFileBuffers(file);
    // A failing close can report a write that did not reach the file.
    ok = CloseHandle(file) && ok;
    if (ok && MoveFileExW(name, reinterpret_cast<const wchar_t*>(path.c_str()),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return true;
    }
    DeleteFileW(name);
    return false;
  }
  return false;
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
