#ifndef BASE_PROCESS_SINGLE_INSTANCE_LOCK_POSIX_H_
#define BASE_PROCESS_SINGLE_INSTANCE_LOCK_POSIX_H_

#include <sys/types.h>

#include <string>

#include "common/scoped_fd_posix.h"

namespace base {

// Where every process of a user looks for its locks: "/tmp". Tests pass a parent of their own
// to the functions below; the lock itself always uses this one.
inline constexpr char kSingleInstanceLockParent[] = "/tmp";

// The directory of `uid`'s lock files below `parent`: "<parent>/quarn-updater-<uid>".
std::string SingleInstanceLockDirectory(const std::string& parent, uid_t uid);

// Opens the lock directory of `uid` below `parent` into `*dir`, making it (mode 0700) when
// missing. What is there is used only when it is a directory itself (not a link to one) that
// `uid` owns and no other user may write: in a shared parent such as /tmp another user may
// have made it first, to hold or swap the lock files. False, with the reason in `error` and
// `*dir` left as it was, otherwise.
bool OpenSingleInstanceLockDirectory(const std::string& parent,
                                     uid_t uid,
                                     ScopedFd* dir,
                                     std::string* error);

// The lock file of `name` that SingleInstanceLock::Acquire uses for this process's user.
std::string SingleInstanceLockFilePath(const std::string& name);

}  // namespace base

#endif  // BASE_PROCESS_SINGLE_INSTANCE_LOCK_POSIX_H_
