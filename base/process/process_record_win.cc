/*
 * Reads at most max_bytes of a file into a string through a Windows handle that is checked before
 * the first read. A failure at any step gives nullopt, never a partial text.
 */
#include "base/process/process_record_platform.h"

#include <windows.h>

#include <limits>

#include "base/files/own_file_win.h"
#include "common/scoped_handle_win.h"

namespace base {

std::optional<std::string> ReadRecordFile(const std::u16string& path, size_t max_bytes) {
  // ReadFile takes a DWORD length; a larger limit would be truncated by the cast below.
  if (max_bytes > std::numeric_limits<DWORD>::max())
    return std::nullopt;
  // Sharing for reading only means the open fails while someone has the file open for writing.
  const ScopedHandle file(CreateFileW(reinterpret_cast<const wchar_t*>(path.c_str()), GENERIC_READ,
                                      FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL | kOwnFileOpenFlags, nullptr));
  if (!file.valid() || !OwnFileRefusal(file.get()).empty())
    return std::nullopt;
  std::string text(max_bytes, '\0');
  size_t done = 0;
  while (done < max_bytes) {
    DWORD count = 0;
    if (!ReadFile(file.get(), text.data() + done, static_cast<DWORD>(max_bytes - done), &count,
                  nullptr)) {
      return std::nullopt;
    }
    if (count == 0)
      break;
    done += count;
  }
  text.resize(done);
  return text;
}

}  // namespace base
