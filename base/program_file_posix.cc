#include "base/program_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/own_file_posix.h"
#include "base/process_launch_posix.h"

namespace base {

ProgramFile::ProgramFile() : handle_(-1) {}

ProgramFile::~ProgramFile() {
  Close();
}

ProgramFile::OpenResult ProgramFile::Open(const std::string& path, std::string* error) {
  Close();
  int fd;
  do {
    fd = open(path.c_str(), O_RDONLY | kOwnFileOpenFlags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int code = errno;
    *error = std::strerror(code);
    if (code == ENOENT || code == ENOTDIR)
      return OpenResult::kMissing;
    if (code == ELOOP) {
      *error = "it is a symbolic link";
      return OpenResult::kRefused;
    }
    return OpenResult::kFailed;
  }
  handle_ = fd;

  std::string refusal = OwnFileRefusal(fd);
  struct stat info {};
  if (refusal.empty() && (fstat(fd, &info) != 0 || (info.st_mode & S_IWOTH)))
    refusal = "other users may write it";
  if (!refusal.empty()) {
    *error = refusal;
    Close();
    return OpenResult::kRefused;
  }
  // From here on only the owner may open it for writing; the owner is the one running it.
  if (fchmod(fd, S_IRWXU) != 0) {
    *error = std::strerror(errno);
    Close();
    return OpenResult::kFailed;
  }
  path_ = path;
  return OpenResult::kOpened;
}

bool ProgramFile::ReadAll(const std::function<void(const uint8_t* bytes, size_t count)>& consume,
                          std::string* error) {
  if (handle_ == -1) {
    *error = "no file is open";
    return false;
  }
  const int fd = static_cast<int>(handle_);
  uint8_t buffer[64 * 1024];
  off_t offset = 0;
  for (;;) {
    const ssize_t count = pread(fd, buffer, sizeof(buffer), offset);
    if (count < 0 && errno == EINTR)
      continue;
    if (count < 0) {
      *error = std::strerror(errno);
      return false;
    }
    if (count == 0)
      return true;
    consume(buffer, static_cast<size_t>(count));
    offset += count;
  }
}

LaunchResult ProgramFile::RunAndWait(const std::vector<std::string>& argv,
                                     std::optional<std::chrono::milliseconds> time_limit) {
  if (handle_ == -1) {
    LaunchResult result;
    result.error = "no file is open";
    return result;
  }
  const int fd = static_cast<int>(handle_);
  return LaunchProgramAndWait("/proc/self/fd/" + std::to_string(fd), argv, fd, time_limit);
}

void ProgramFile::Close() {
  if (handle_ != -1) {
    close(static_cast<int>(handle_));
    handle_ = -1;
  }
  path_.clear();
}

}  // namespace base
