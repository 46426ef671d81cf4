#include "base/files/program_file_platform.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/files/own_file_posix.h"
#include "base/process/process_launch_posix.h"
#include "common/scoped_fd_posix.h"

namespace base {

namespace {

// MFD_EXEC (Linux 6.3): asks for a memory file that may be executed even where
// vm.memfd_noexec makes them not executable by default. Older headers lack the name; older
// kernels refuse the flag with EINVAL, and their memory files are executable anyway.
#ifdef MFD_EXEC
constexpr unsigned int kMemoryFileExec = MFD_EXEC;
#else
constexpr unsigned int kMemoryFileExec = 0x0010U;
#endif

constexpr int kSeals = F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL;

std::string ErrnoText(const char* call, int code) {
  return std::string(call) + ": " + std::strerror(code);
}

// Reads `fd` from its start; every piece goes to `consume`.
bool ReadFd(int fd,
            const std::function<bool(const uint8_t* bytes, size_t count)>& consume,
            std::string* error) {
  uint8_t buffer[64 * 1024];
  off_t offset = 0;
  for (;;) {
    const ssize_t count = pread(fd, buffer, sizeof(buffer), offset);
    if (count < 0 && errno == EINTR)
      continue;
    if (count < 0) {
      *error = ErrnoText("read", errno);
      return false;
    }
    if (count == 0)
      return true;
    if (!consume(buffer, static_cast<size_t>(count)))
      return false;
    offset += count;
  }
}

bool WriteAll(int fd, const uint8_t* bytes, size_t count, std::string* error) {
  while (count > 0) {
    const ssize_t written = write(fd, bytes, count);
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0) {
      *error = ErrnoText("write to the memory copy", written < 0 ? errno : ENOSPC);
      return false;
    }
    bytes += written;
    count -= static_cast<size_t>(written);
  }
  return true;
}

enum class CopyResult { kSealed, kUnavailable, kFailed };

// Copies the file `fd` into a new memory file and seals it against every change, then
// reopens it read-only, so that no writable description of it is left anywhere.
// kUnavailable: the system has no memory files (ENOSYS); `error` says so.
CopyResult CopyToSealedMemory(int fd, ScopedFd* sealed, std::string* error) {
  const unsigned int flags = MFD_CLOEXEC | MFD_ALLOW_SEALING;
  ScopedFd memory(memfd_create("program", flags | kMemoryFileExec));
  if (!memory.valid() && errno == EINVAL)
    memory.reset(memfd_create("program", flags));
  if (!memory.valid()) {
    const int code = errno;
    *error = ErrnoText("memfd_create", code);
    return code == ENOSYS ? CopyResult::kUnavailable : CopyResult::kFailed;
  }
  // Another process of this user could open it through /proc/<pid>/fd while it is filled;
  // without write permission it cannot, and the seals stop any writer after that.
  if (fchmod(memory.get(), S_IRUSR | S_IXUSR) != 0) {
    *error = ErrnoText("fchmod of the memory copy", errno);
    return CopyResult::kFailed;
  }
  if (!ReadFd(
          fd,
          [&](const uint8_t* bytes, size_t count) {
            return WriteAll(memory.get(), bytes, count, error);
          },
          error)) {
    return CopyResult::kFailed;
  }
  if (fcntl(memory.get(), F_ADD_SEALS, kSeals) != 0) {
    *error = ErrnoText("sealing the memory copy", errno);
    return CopyResult::kFailed;
  }
  const int seals = fcntl(memory.get(), F_GET_SEALS);
  if (seals < 0 || (seals & kSeals) != kSeals) {
    *error = "the memory copy is not sealed";
    return CopyResult::kFailed;
  }
  const std::string self = "/proc/self/fd/" + std::to_string(memory.get());
  int reopened;
  do {
    reopened = open(self.c_str(), O_RDONLY | O_CLOEXEC);
  } while (reopened < 0 && errno == EINTR);
  if (reopened < 0) {
    *error = ErrnoText("reopening the memory copy", errno);
    return CopyResult::kFailed;
  }
  sealed->reset(reopened);
  return CopyResult::kSealed;
}

}  // namespace

struct ProgramFile::Handle {
  ScopedFd fd;            // the file as opened at its path
  ScopedFd sealed;        // its sealed memory copy, once read: what runs
  bool unsealed = false;  // read, but the system has no memory files: the file itself runs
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
  // From here on only the owner may open it for writing. A descriptor opened for writing
  // before this still works: that is why it runs from a sealed copy (ReadProgram).
  if (fchmod(fd.get(), S_IRWXU) != 0) {
    *error = std::strerror(errno);
    return OpenResult::kFailed;
  }
  handle->reset(new ProgramFile::Handle{ScopedFd(fd.release()), ScopedFd(), false});
  return OpenResult::kOpened;
}

bool ReadProgram(ProgramFile::Handle& handle,
                 const std::function<void(const uint8_t* bytes, size_t count)>& consume,
                 std::string* error) {
  const auto hand_on = [&](const uint8_t* bytes, size_t count) {
    consume(bytes, count);
    return true;
  };
  if (handle.sealed.valid())
    return ReadFd(handle.sealed.get(), hand_on, error);
  if (handle.unsealed)
    return ReadFd(handle.fd.get(), hand_on, error);

  // A writer that had the file open before Open() can still change it. What is handed on
  // is read back from the sealed copy, never from the file, so it is what runs; and it is
  // read after sealing, so nothing that reached the copy while it was filled goes unseen.
  ScopedFd sealed;
  switch (CopyToSealedMemory(handle.fd.get(), &sealed, error)) {
    case CopyResult::kSealed:
      break;
    case CopyResult::kUnavailable: {
      // Without memory files the file runs as held, as before they were used.
      const std::string reason = *error + "; it runs from the file itself, not from a sealed copy";
      if (!ReadFd(handle.fd.get(), hand_on, error))
        return false;
      handle.unsealed = true;
      *error = reason;
      return true;
    }
    case CopyResult::kFailed:
      *error = "no sealed copy to run could be made: " + *error;
      return false;
  }
  if (!ReadFd(sealed.get(), hand_on, error))
    return false;
  handle.sealed.reset(sealed.release());
  return true;
}

LaunchResult RunProgramAndWait(const ProgramFile::Handle& handle,
                               const std::string& /*path*/,
                               const std::vector<std::string>& argv,
                               std::optional<std::chrono::milliseconds> time_limit,
                               const LaunchStartedCallback& on_started) {
  // ProgramFile lets only a read file start, so a missing copy means none could be had.
  const int fd = handle.sealed.valid() ? handle.sealed.get() : handle.fd.get();
  return LaunchProgramAndWait(kInheritedProgramPath, argv, fd, time_limit, on_started);
}

}  // namespace base
