#ifndef BASE_SINGLE_INSTANCE_LOCK_POSIX_H_
#define BASE_SINGLE_INSTANCE_LOCK_POSIX_H_

#include <sys/types.h>

#include <string>

namespace base {

// Where the lock file of `name` lives, given the value of XDG_RUNTIME_DIR (null when unset)
// and the user id.
std::string SingleInstanceLockPath(const std::string& name, const char* runtime_dir, uid_t uid);

}  // namespace base

#endif  // BASE_SINGLE_INSTANCE_LOCK_POSIX_H_
