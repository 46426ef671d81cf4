#include <fcntl.h>
#include <unistd.h>

#include "base/own_file_posix.h"
#include "chrome/installer/quarn_updater/update_utils_platform.h"

bool ReadFileOnce(const std::string& path, char* buffer, size_t capacity, size_t* bytes_read) {
  const int fd = open(path.c_str(), O_RDONLY | base::kOwnFileOpenFlags);
  if (fd < 0) {
    return false;
  }
  if (!base::OwnFileRefusal(fd).empty()) {
    close(fd);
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
