/*
 * Opens a file, checks the open descriptor, then reads it once.
 */
#include <fcntl.h>
#include <unistd.h>

#include "base/files/own_file_posix.h"
#include "chrome/installer/quarn_updater/update_utils_platform.h"
#include "common/scoped_fd_posix.h"

bool ReadFileOnce(const std::string& path, char* buffer, size_t capacity, size_t* bytes_read) {
  const base::ScopedFd fd(open(path.c_str(), O_RDONLY | base::kOwnFileOpenFlags));
  // Checking the descriptor, not the path, means a rename in between cannot swap the file.
  if (!fd.valid() || !base::OwnFileRefusal(fd.get()).empty()) {
    return false;
  }
  const ssize_t result = read(fd.get(), buffer, capacity);
  // Zero is an empty file and succeeds; on failure *bytes_read stays unset.
  if (result < 0) {
    return false;
  }
  *bytes_read = static_cast<size_t>(result);
  return true;
}
