#include "base/files/own_file_posix.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace base {

std::string OwnFileRefusal(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0)
    return std::strerror(errno);
  if (!S_ISREG(info.st_mode))
    return "it is not a regular file";
  if (info.st_uid != geteuid())
    return "it is owned by another user";
  if (info.st_nlink > 1)
    return "it has more than one name (a hard link)";
  const int flags = fcntl(fd, F_GETFL);
  if (flags == -1 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
    return std::strerror(errno);
  return std::string();
}

}  // namespace base
