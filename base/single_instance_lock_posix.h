#ifndef BASE_SINGLE_INSTANCE_LOCK_POSIX_H_
#define BASE_SINGLE_INSTANCE_LOCK_POSIX_H_

#include <sys/types.h>

#include <optional>
#include <string>

namespace base {

// Where the lock file of `name` lives, given the value of XDG_RUNTIME_DIR and the user's home
// directory (each null when unknown) and the user id: "<name>.lock" in the runtime directory,
// else ".<name>.lock" in the home directory, each only when it is a directory of `uid` that
// no other user may write. Nothing when neither is: a lock in a directory that others can
// write could be taken or planted by them.
std::optional<std::string> SingleInstanceLockPath(const std::string& name,
                                                  const char* runtime_dir,
                                                  const char* home_dir,
                                                  uid_t uid);

}  // namespace base

#endif  // BASE_SINGLE_INSTANCE_LOCK_POSIX_H_
