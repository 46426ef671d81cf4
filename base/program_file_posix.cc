#include "base/program_file_platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/own_file_posix.h"
#include "base/process_launch_posix.h"
#include "base/scoped_fd_posix.h"

namespace base {

struct ProgramFile::Handle {
  ScopedFd fd;
};

void ProgramFile::HandleDeleter::operator()(Handle* handle) const {
  delete handle;
}

ProgramFile::OpenResult OpenProgram(const std::string& path,
                                    ProgramFile::HandlePtr* handle,
                                    std::string* error) {
  using OpenResult = ProgramFile::OpenResult;
  int opened;
  do {
    opened = open(path.c_str(), O_RDONLY | kOwnFileOpenFlags);
  } while (opened < 0 && errno == EINTR);
  ScopedFd fd(opened);
  if (!fd.valid()) {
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

  std::string refusal = OwnFileRefusal(fd.get());
  struct stat info {};
  if (refusal.empty() && (fstat(fd.get(), &info) != 0 || (info.st_mode & S_IWOTH)))
    refusal = "other users may write it";
  if (!refusal.empty()) {
    *error = refusal;
    return OpenResult::kRefused;
  }
  // From here on only the owner may open it for writing; the owner is the one running it.
  if (fchmod(fd.get(), S_IRWXU) != 0) {
    *error = std::strerror(errno);
    return OpenResult::kFailed;
  }
  handle->reset(new ProgramFile::Handle{ScopedFd(fd.release())});
  return OpenResult::kOpened;
}

bool ReadProgram(const ProgramFile::Handle& handle,
                 const std::function<void(const uint8_t* bytes, size_t count)>& consume,
                 std::string* error) {
  const int fd = handle.fd.get();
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

LaunchResult RunProgramAndWait(const ProgramFile::Handle& handle,
                               const std::string& /*path*/,
                               const std::vector<std::string>& argv,
                               std::optional<std::chrono::milliseconds> time_limit) {
  // Started as the held file itself, whatever is at its path now.
  const int fd = handle.fd.get();
  return LaunchProgramAndWait("/proc/self/fd/" + std::to_string(fd), argv, fd, time_limit);
}

}  // namespace base
