#include "common/atomic_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "common/scoped_fd_posix.h"
#include "common/utf_string_conversions.h"

namespace base {

namespace {

// Leaves the system's reason for the step that failed in `error`; false.
bool Fail(std::string* error, const char* step) {
  if (error)
    *error = std::string(step) + ": " + std::error_code(errno, std::generic_category()).message();
  return false;
}

bool WriteAll(int fd, std::string_view data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t count = write(fd, data.data() + done, data.size() - done);
    if (count < 0 && errno == EINTR)
      continue;
    if (count <= 0)
      return false;
    done += static_cast<size_t>(count);
  }
  return true;
}

// After a rename, the directory entry itself must reach the disk, or a power cut can bring
// back the old file (or none) although the new one was reported written.
void FlushDirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string dir =
      slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
  const ScopedFd fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.valid())
    fsync(fd.get());
}

}  // namespace

bool WriteFileAtomically(const std::string& utf8_path, std::string_view data, std::string* error) {
  std::string temporary = utf8_path + ".XXXXXX";
  ScopedFd fd(mkostemp(temporary.data(), O_CLOEXEC));
  if (!fd.valid())
    return Fail(error, "create");
  const char* failed = nullptr;
  if (!WriteAll(fd.get(), data) || fsync(fd.get()) != 0) {
    failed = "write";
  } else if (close(fd.release()) != 0) {
    // A failing close can report a write that did not reach the file.
    failed = "close";
  } else if (rename(temporary.c_str(), utf8_path.c_str()) != 0) {
    failed = "rename";
  }
  if (failed) {
    Fail(error, failed);
    fd.reset();
    unlink(temporary.c_str());
    return false;
  }
  FlushDirectoryOf(utf8_path);
  return true;
}

bool WriteFileAtomically(const std::u16string& path, std::string_view data, std::string* error) {
  return WriteFileAtomically(UTF16ToUTF8(path), data, error);
}

}  // namespace base
