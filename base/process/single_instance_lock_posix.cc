#include "base/process/single_instance_lock_platform.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/files/own_file_posix.h"
#include "base/process/single_instance_lock_posix.h"
#include "common/scoped_fd_posix.h"

namespace base {

struct SingleInstanceLock::Handle {
  ScopedFd locked_file;
};

void SingleInstanceLock::HandleDeleter::operator()(Handle* handle) const {
  delete handle;
}

// The place follows the user id alone, so that every run of one user meets the same lock
// whatever its environment (a desktop login, a scheduled task, a service). /tmp is on every
// Linux system at all times. $XDG_RUNTIME_DIR is set by some environments only, and
// /run/user/<uid> exists only while the user has a session and is removed at logout: a run
// without a session would lock elsewhere. The home directory may be missing or shared over
// the network. /tmp is shared with other users, hence the checked directory of our own.
std::string SingleInstanceLockDirectory(const std::string& parent, uid_t uid) {
  return parent + "/quarn-updater-" + std::to_string(uid);
}

bool OpenSingleInstanceLockDirectory(const std::string& parent,
                                     uid_t uid,
                                     ScopedFd* dir,
                                     std::string* error) {
  const std::string path = SingleInstanceLockDirectory(parent, uid);
  if (mkdir(path.c_str(), 0700) == 0) {
    // A umask that takes the owner's own rights would leave no room for the lock file. Only
    // the owner can change this entry of a sticky /tmp, so the name still is ours here.
    chmod(path.c_str(), 0700);
  } else if (errno != EEXIST) {
    *error = path + ": " + std::strerror(errno);
    return false;
  }
  int opened;
  do {
    opened = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  } while (opened < 0 && errno == EINTR);
  ScopedFd fd(opened);
  if (!fd.valid()) {
    *error = path + (errno == ELOOP || errno == ENOTDIR ? ": it is not a directory"
                                                        : ": " + std::string(std::strerror(errno)));
    return false;
  }
  struct stat info {};
  if (fstat(fd.get(), &info) != 0) {
    *error = path + ": " + std::strerror(errno);
    return false;
  }
  if (info.st_uid != uid) {
    *error = path + ": it is owned by another user";
    return false;
  }
  if (info.st_mode & (S_IWGRP | S_IWOTH)) {
    *error = path + ": other users may write it";
    return false;
  }
  dir->reset(fd.release());
  return true;
}

std::string SingleInstanceLockFilePath(const std::string& name) {
  return SingleInstanceLockDirectory(kSingleInstanceLockParent, geteuid()) + "/" + name + ".lock";
}

SingleInstanceLock::State TakeSingleInstanceLock(const std::string& name,
                                                 SingleInstanceLock::HandlePtr* held) {
  using State = SingleInstanceLock::State;
  ScopedFd dir;
  std::string error;
  if (!OpenSingleInstanceLockDirectory(kSingleInstanceLockParent, geteuid(), &dir, &error))
    return State::kUnavailable;
  const std::string file_name = name + ".lock";
  int opened;
  do {
    opened = openat(dir.get(), file_name.c_str(), O_RDWR | O_CREAT | kOwnFileOpenFlags, 0600);
  } while (opened < 0 && errno == EINTR);
  ScopedFd fd(opened);
  if (!fd.valid())
    return State::kUnavailable;

  // A file that another user put there is not our lock: whoever owns it could hold it
  // forever and keep every run of ours out.
  if (!OwnFileRefusal(fd.get()).empty())
    return State::kUnavailable;

  int result;
  do {
    result = flock(fd.get(), LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result != 0)
    return errno == EWOULDBLOCK ? State::kHeldElsewhere : State::kUnavailable;
  // Fresh times keep an age-based cleaner of /tmp away from a lock in use; a failure costs
  // nothing while the lock is held.
  futimens(fd.get(), nullptr);
  futimens(dir.get(), nullptr);
  held->reset(new SingleInstanceLock::Handle{ScopedFd(fd.release())});
  return State::kAcquired;
}

}  // namespace base
