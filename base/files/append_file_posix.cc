/*
 * Opens, measures and appends to a file through a POSIX descriptor. The checks on the file run
 * after the open and on the descriptor, so they apply to the very file that will be written, even
 * if the path is replaced meanwhile.
 */
#include "base/files/append_file_platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/files/own_file_posix.h"
#include "common/scoped_fd_posix.h"
#include "common/utf_string_conversions.h"

namespace base {

struct AppendOnlyFile::Handle {
  ScopedFd fd;
};

// Defined here, where Handle is complete and its descriptor member can be destroyed.
void AppendOnlyFile::HandleDeleter::operator()(Handle* handle) const {
  delete handle;
}

AppendOnlyFile::HandlePtr OpenFileForAppending(const std::u16string& path, std::string* error) {
  const std::string native = UTF16ToUTF8(path);
  int opened;
  do {
    // O_APPEND makes the system move to the end of the file as part of each write, so no separate
    // seek can race with another writer.
    opened = open(native.c_str(), O_WRONLY | O_APPEND | O_CREAT | kOwnFileOpenFlags, 0644);
  } while (opened < 0 && errno == EINTR);
  ScopedFd fd(opened);
  if (!fd.valid()) {
    // ENXIO: a FIFO without a reader, which O_NONBLOCK refuses before it can be examined.
    *error = errno == ELOOP   ? "it is a symbolic link"
             : errno == ENXIO ? "it is not a regular file"
                              : std::strerror(errno);
    return nullptr;
  }
  *error = OwnFileRefusal(fd.get());
  if (!error->empty())
    return nullptr;
  // release() hands the descriptor over to the new handle, so the local object no longer owns it.
  return AppendOnlyFile::HandlePtr(new AppendOnlyFile::Handle{ScopedFd(fd.release())});
}

std::optional<uint64_t> AppendedFileSize(const AppendOnlyFile::Handle& file) {
  struct stat info {};
  if (fstat(file.fd.get(), &info) != 0)
    return std::nullopt;
  return static_cast<uint64_t>(info.st_size);
}

bool AppendToFile(const AppendOnlyFile::Handle& file, std::string_view data) {
  ssize_t written;
  do {
    // EINTR means that nothing was written yet, so the retry cannot duplicate data.
    written = write(file.fd.get(), data.data(), data.size());
  } while (written < 0 && errno == EINTR);
  // A short write counts as failure and is not continued: the rest would need a second call, and
  // another writer's data could land in between. The part already written stays in the file.
  return written >= 0 && static_cast<size_t>(written) == data.size();
}

}  // namespace base
