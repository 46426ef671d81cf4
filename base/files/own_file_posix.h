#ifndef BASE_FILES_OWN_FILE_POSIX_H_
#define BASE_FILES_OWN_FILE_POSIX_H_

#include <fcntl.h>

#include <string>

namespace base {

// The updater's own files live where others may have prepared something (the user-data
// directory, the runtime directory). Every open of such a file adds these flags: a symbolic
// link is refused (ELOOP) instead of followed, and a FIFO does not hold the caller until a
// peer comes. Then OwnFileRefusal() tells whether what was opened may be used.
inline constexpr int kOwnFileOpenFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

// Why the open file `fd` is not one of this user's own files: it is no regular file (a FIFO,
// a device, a directory), it belongs to another user, or it has more than one name (a hard
// link: O_NOFOLLOW cannot see one, and what is written or read here would be the file
// outside that shares it). Empty when it is one; O_NONBLOCK is then cleared again.
std::string OwnFileRefusal(int fd);

}  // namespace base

#endif  // BASE_FILES_OWN_FILE_POSIX_H_
