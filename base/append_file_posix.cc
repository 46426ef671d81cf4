/*
 * Implements the append-only file on a POSIX descriptor, with -1 in handle_ as the sign that
 * nothing is open. Open() stores a descriptor only after OwnFileRefusal() has returned an empty
 * text for it; the other methods test for -1 before they use it.
 */
#include "base/append_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/own_file_posix.h"
#include "base/utf_string_conversions.h"

namespace base {

AppendOnlyFile::AppendOnlyFile() : handle_(-1) {}

AppendOnlyFile::~AppendOnlyFile() {
  Close();
}

bool AppendOnlyFile::Open(const std::u16string& path) {
  Close();
  const std::string native = UTF16ToUTF8(path);
  int fd;
  do {
    fd = open(native.c_str(), O_WRONLY | O_APPEND | O_CREAT | kOwnFileOpenFlags, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0)
    return false;
  if (!OwnFileRefusal(fd).empty()) {
    close(fd);
    return false;
  }
  handle_ = fd;
  return true;
}

std::optional<uint64_t> AppendOnlyFile::Size() const {
  struct stat info {};
  if (handle_ == -1 || fstat(static_cast<int>(handle_), &info) != 0)
    return std::nullopt;
  return static_cast<uint64_t>(info.st_size);
}

void AppendOnlyFile::Close() {
  if (handle_ != -1) {
    close(static_cast<int>(handle_));
    handle_ = -1;
  }
}

bool AppendOnlyFile::Write(std::string_view data) {
  if (handle_ == -1)
    return false;
  ssize_t written;
  do {
    // Only a call that failed with EINTR is repeated. A short count is not continued, because the
    // rest could land behind another writer's data; it makes the result false.
    written = write(static_cast<int>(handle_), data.data(), data.size());
  } while (written < 0 && errno == EINTR);
  return written >= 0 && static_cast<size_t>(written) == data.size();
}

}  // namespace base
