#include "base/files/append_file_platform.h"

#include <windows.h>

#include <limits>

#include "base/files/own_file_win.h"
#include "base/last_error_win.h"
#include "common/scoped_handle_win.h"

namespace base {

struct AppendOnlyFile::Handle {
  ScopedHandle file;
};

void AppendOnlyFile::HandleDeleter::operator()(Handle* handle) const {
  delete handle;
}

AppendOnlyFile::HandlePtr OpenFileForAppending(const std::u16string& path, std::string* error) {
  // FILE_APPEND_DATA without FILE_WRITE_DATA: the system puts every write at the current end
  // of the file, whoever else appends to it meanwhile.
  // FILE_READ_ATTRIBUTES: enough to examine what was opened.
  ScopedHandle file(CreateFileW(reinterpret_cast<const wchar_t*>(path.c_str()),
                                FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL | kOwnFileOpenFlags, nullptr));
  if (!file.valid()) {
    *error = LastErrorText("CreateFileW");
    return nullptr;
  }
  *error = OwnFileRefusal(file.get());
  if (!error->empty())
    return nullptr;
  return AppendOnlyFile::HandlePtr(new AppendOnlyFile::Handle{ScopedHandle(file.release())});
}

std::optional<uint64_t> AppendedFileSize(const AppendOnlyFile::Handle& file) {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.file.get(), &size))
    return std::nullopt;
  return static_cast<uint64_t>(size.QuadPart);
}

bool AppendToFile(const AppendOnlyFile::Handle& file, std::string_view data) {
  // One WriteFile call takes at most 4 GiB; a longer text could not be one write.
  if (data.size() > std::numeric_limits<DWORD>::max())
    return false;
  DWORD written = 0;
  const BOOL ok =
      WriteFile(file.file.get(), data.data(), static_cast<DWORD>(data.size()), &written, nullptr);
  return ok && written == data.size();
}

}  // namespace base
