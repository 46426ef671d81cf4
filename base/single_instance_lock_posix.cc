#include "base/single_instance_lock_platform.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "base/own_file_posix.h"
#include "base/scoped_fd_posix.h"
#include "base/single_instance_lock_posix.h"

namespace base {

struct SingleInstanceLock::Handle {
  ScopedFd locked_file;
};

void SingleInstanceLock::HandleDeleter::operator()(Handle* handle) const {
  delete handle;
}

namespace {

// A directory of `uid` that no other user may write.
bool IsPrivateDirectory(const char* path, uid_t uid) {
  struct stat info {};
  return path && path[0] == '/' && stat(path, &info) == 0 && S_ISDIR(info.st_mode) &&
         info.st_uid == uid && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The home directory of the user from the password database; empty when unknown.
std::string HomeDirectoryOf(uid_t uid) {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
      !found->pw_dir) {
    return std::string();
  }
  return found->pw_dir;
}

}  // namespace

std::optional<std::string> SingleInstanceLockPath(const std::string& name,
                                                  const char* runtime_dir,
                                                  const char* home_dir,
                                                  uid_t uid) {
  if (IsPrivateDirectory(runtime_dir, uid))
    return std::string(runtime_dir) + "/" + name + ".lock";
  if (IsPrivateDirectory(home_dir, uid))
    return std::string(home_dir) + "/." + name + ".lock";
  return std::nullopt;
}

SingleInstanceLock::State TakeSingleInstanceLock(const std::string& name,
                                                 SingleInstanceLock::HandlePtr* held) {
  using State = SingleInstanceLock::State;
  const uid_t uid = getuid();
  const std::string home = HomeDirectoryOf(uid);
  const std::optional<std::string> path = SingleInstanceLockPath(
      name, getenv("XDG_RUNTIME_DIR"), home.empty() ? nullptr : home.c_str(), uid);
  if (!path)
    return State::kUnavailable;
  int opened;
  do {
    opened = open(path->c_str(), O_RDWR | O_CREAT | kOwnFileOpenFlags, 0600);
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
  held->reset(new SingleInstanceLock::Handle{ScopedFd(fd.release())});
  return State::kAcquired;
}

}  // namespace base
