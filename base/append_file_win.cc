#include "base/append_file.h"

#include <windows.h>

#include <limits>

#include "base/own_file_win.h"

namespace base {

namespace {

HANDLE ToHandle(intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

}  // namespace

// INVALID_HANDLE_VALUE is (HANDLE)-1, so "no file" reads the same on both sides.
AppendOnlyFile::AppendOnlyFile() : handle_(-1) {}

AppendOnlyFile::~AppendOnlyFile() {
  Close();
}

bool AppendOnlyFile::Open(const std::u16string& path) {
  Close();
  // FILE_APPEND_DATA without FILE_WRITE_DATA: the system puts every write at the current end
  // of the file, whoever else appends to it meanwhile.
  // FILE_READ_ATTRIBUTES: enough to examine what was opened.
  const HANDLE file =
      CreateFileW(reinterpret_cast<const wchar_t*>(path.c_str()),
                  FILE_APPEND_DATA | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | kOwnFileOpenFlags, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return false;
  if (!OwnFileRefusal(file).empty()) {
    CloseHandle(file);
    return false;
  }
  handle_ = reinterpret_cast<intptr_t>(file);
  return true;
}

std::optional<uint64_t> AppendOnlyFile::Size() const {
  LARGE_INTEGER size{};
  if (handle_ == -1 || !GetFileSizeEx(ToHandle(handle_), &size))
    return std::nullopt;
  return static_cast<uint64_t>(size.QuadPart);
}

void AppendOnlyFile::Close() {
  if (handle_ != -1) {
    CloseHandle(ToHandle(handle_));
    handle_ = -1;
  }
}

bool AppendOnlyFile::Write(std::string_view data) {
  if (handle_ == -1)
    return false;
  // One WriteFile call takes at most 4 GiB; a longer text could not be one write.
  if (data.size() > std::numeric_limits<DWORD>::max())
    return false;
  DWORD written = 0;
  const BOOL ok =
      WriteFile(ToHandle(handle_), data.data(), static_cast<DWORD>(data.size()), &written, nullptr);
  return ok && written == data.size();
}

}  // namespace base
