#ifndef BASE_FILE_UTIL_H_
#define BASE_FILE_UTIL_H_

// File-system services of the platform. Paths are UTF-16; on POSIX they are converted to
// UTF-8 for the system (a path whose UTF-8 was malformed was already given U+FFFD by that
// conversion and so names a different file). On Windows they are used as they are, with the
// wide system calls; the executable path and the current directory are read into room for
// 260 characters (MAX_PATH) and count as not available when longer.

#include <optional>
#include <string>

namespace base {

// Full path of the running executable; empty when it cannot be had.
std::u16string ExecutablePath();

// The current directory, or nothing when it cannot be had (deleted, unreadable, too long).
std::optional<std::u16string> CurrentDirectory();

// Removes the file. True when it was removed.
bool DeleteFilePath(const std::u16string& path);

}  // namespace base

#endif  // BASE_FILE_UTIL_H_
