#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <system_error>

#include "HttpClient/implement/HttpRequestImpl.h"

const char* CookieFilePath() {
  return "./cookie";
}

bool EnsureCookieFile(std::string* error) {
  // O_EXCL: an existing file (or a link in its place) is never opened, so its owner and
  // mode stay as they are; libcurl then rewrites it keeping that mode.
  const int fd = open(CookieFilePath(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    if (errno == EEXIST)
      return true;
    if (error)
      *error = std::error_code(errno, std::generic_category()).message();
    return false;
  }
  close(fd);
  return true;
}
