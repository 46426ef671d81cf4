#include "base/process/process_command_line.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "common/scoped_fd_posix.h"
#include "common/utf_string_conversions.h"

namespace base {

std::vector<std::u16string> ProcessArgumentVector() {
  std::vector<std::u16string> args;
  const ScopedFd fd(open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC));
  if (!fd.valid())
    return args;
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd.get(), buffer, sizeof(buffer));
    if (n > 0) {
      text.append(buffer, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }

  // Each argument ends with a NUL.
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\0', start);
    if (end == std::string::npos)
      end = text.size();
    args.push_back(UTF8ToUTF16(std::string_view(text).substr(start, end - start)));
    start = end + 1;
  }
  return args;
}

}  // namespace base
