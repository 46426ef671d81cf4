#include <windows.h>

#include <limits>

#include "base/files/own_file_win.h"
#include "chrome/installer/quarn_updater/update_utils_platform.h"
#include "common/scoped_handle_win.h"
#include "common/utf_string_conversions.h"

namespace {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows text is UTF-16");

// False when `path` is not UTF-8: such a path names no file the updater wrote.
bool WidePath(const std::string& path, std::u16string* wide) {
  return base::UTF8ToUTF16(path, wide);
}

}  // namespace

bool ReadFileOnce(const std::string& path, char* buffer, size_t capacity, size_t* bytes_read) {
  std::u16string wide;
  if (!WidePath(path, &wide) || capacity > std::numeric_limits<DWORD>::max()) {
    return false;
  }
  // A directory of that name fails here too: without FILE_FLAG_BACKUP_SEMANTICS only files open.
  const base::ScopedHandle file(
      CreateFileW(reinterpret_cast<const wchar_t*>(wide.c_str()), GENERIC_READ,
                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                  FILE_ATTRIBUTE_NORMAL | base::kOwnFileOpenFlags, nullptr));
  if (!file.valid() || !base::OwnFileRefusal(file.get()).empty()) {
    return false;
  }
  DWORD read = 0;
  const BOOL ok = ReadFile(file.get(), buffer, static_cast<DWORD>(capacity), &read, nullptr);
  if (!ok) {
    return false;
  }
  *bytes_read = read;
  return true;
}
