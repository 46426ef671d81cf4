/*
 * Reads at most max_bytes of a file into a string, checking the opened descriptor rather than the
 * path, so that what was checked is what is read. A failed open, check or read gives nullopt.
 */
#include "base/process/process_record_platform.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/files/own_file_posix.h"
#include "common/scoped_fd_posix.h"
#include "common/utf_string_conversions.h"

namespace base {

std::optional<std::string> ReadRecordFile(const std::u16string& path, size_t max_bytes) {
  const std::string native = UTF16ToUTF8(path);
  int opened;
  do {
    opened = open(native.c_str(), O_RDONLY | kOwnFileOpenFlags);
  } while (opened < 0 && errno == EINTR);
  const ScopedFd fd(opened);
  if (!fd.valid() || !OwnFileRefusal(fd.get()).empty())
    return std::nullopt;
  std::string text(max_bytes, '\0');
  size_t done = 0;
  // One read may return less than asked, so only the limit or a count of 0 ends the loop.
  while (done < max_bytes) {
    const ssize_t count = read(fd.get(), text.data() + done, max_bytes - done);
    if (count < 0 && errno == EINTR)
      continue;
    if (count < 0)
      return std::nullopt;
    if (count == 0)
      break;
    done += static_cast<size_t>(count);
  }
  text.resize(done);
  return text;
}

}  // namespace base
