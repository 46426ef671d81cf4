#include "base/single_instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "base/single_instance_lock_posix.h"

namespace base {

std::string SingleInstanceLockPath(const std::string& name, const char* runtime_dir, uid_t uid) {
  struct stat info {};
  if (runtime_dir && runtime_dir[0] != '\0' && stat(runtime_dir, &info) == 0 &&
      S_ISDIR(info.st_mode)) {
    return std::string(runtime_dir) + "/" + name + ".lock";
  }
  // /tmp is shared by all users, hence the uid in the name.
  return "/tmp/" + name + "-" + std::to_string(uid) + ".lock";
}

SingleInstanceLock::SingleInstanceLock() : handle_(-1) {}

SingleInstanceLock::~SingleInstanceLock() {
  if (handle_ >= 0)
    close(static_cast<int>(handle_));
}

SingleInstanceLock::State SingleInstanceLock::Acquire(const std::string& name) {
  const std::string path = SingleInstanceLockPath(name, getenv("XDG_RUNTIME_DIR"), getuid());
  // O_NOFOLLOW: a symbolic link planted at the path is refused instead of followed.
  int fd;
  do {
    fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0)
    return State::kUnavailable;

  // A file that another user put there (possible in /tmp) is not our lock: whoever owns it
  // could hold it forever and keep every run of ours out.
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != getuid()) {
    close(fd);
    return State::kUnavailable;
  }

  int result;
  do {
    result = flock(fd, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    const bool held = errno == EWOULDBLOCK;
    close(fd);
    return held ? State::kHeldElsewhere : State::kUnavailable;
  }
  handle_ = fd;
  return State::kAcquired;
}

}  // namespace base
