#include <fcntl.h>
#include <unistd.h>

#include "chrome/installer/quarn_updater/update_utils.h"

namespace update_utils_internal {

bool ReadFileOnce(const std::string& path, char* buffer, size_t capacity, size_t* bytes_read) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  const ssize_t result = read(fd, buffer, capacity);
  close(fd);
  if (result < 0) {
    return false;
  }
  *bytes_read = static_cast<size_t>(result);
  return true;
}

bool WriteFileOnce(const std::string& path, const std::string& data) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    return false;
  }
  const ssize_t written = write(fd, data.data(), data.size());
  // A failing close can report a write that did not reach the file.
  const bool closed = close(fd) == 0;
  return closed && written >= 0 && static_cast<size_t>(written) == data.size();
}

}  // namespace update_utils_internal
