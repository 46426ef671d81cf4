#include "base/files/leftover_files.h"

#include <windows.h>

#include "common/file_path.h"

namespace base {

namespace {

struct FindCloser {
  HANDLE handle;
  ~FindCloser() {
    if (handle != INVALID_HANDLE_VALUE)
      FindClose(handle);
  }
};

}  // namespace

bool IsLeftoverTemporaryOf(std::u16string_view name, std::u16string_view file) {
  // ".<process id>.<counter>" (common/atomic_file.h), or ".<process id>.<ticks>.<attempt>" as
  // earlier versions named them: at least two groups of digits, each after a dot.
  if (file.empty() || name.size() <= file.size() || name.substr(0, file.size()) != file)
    return false;
  int groups = 0;
  size_t digits = 0;
  for (const char16_t ch : name.substr(file.size())) {
    if (ch == u'.') {
      if (groups > 0 && digits == 0)
        return false;
      ++groups;
      digits = 0;
    } else if (ch >= u'0' && ch <= u'9' && groups > 0) {
      ++digits;
    } else {
      return false;
    }
  }
  return groups >= 2 && digits > 0;
}

int RemoveLeftoverTemporaries(const std::u16string& dir, const std::vector<std::u16string>& names) {
  const std::u16string pattern = JoinPath(dir, u"*");
  WIN32_FIND_DATAW found{};
  const FindCloser find{FindFirstFileW(reinterpret_cast<const wchar_t*>(pattern.c_str()), &found)};
  if (find.handle == INVALID_HANDLE_VALUE)
    return 0;
  int removed = 0;
  do {
    const std::u16string name(reinterpret_cast<const char16_t*>(found.cFileName));
    bool ours = false;
    for (const std::u16string& file : names)
      ours = ours || IsLeftoverTemporaryOf(name, file);
    if (!ours ||
        (found.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
      continue;
    }
    const std::u16string path = JoinPath(dir, name);
    if (DeleteFileW(reinterpret_cast<const wchar_t*>(path.c_str())))
      ++removed;
  } while (FindNextFileW(find.handle, &found));
  return removed;
}

}  // namespace base
