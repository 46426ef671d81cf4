#ifndef CHROME_INSTALLER_QUARN_UPDATER_UPDATE_UTILS_PLATFORM_H_
#define CHROME_INSTALLER_QUARN_UPDATER_UPDATE_UTILS_PLATFORM_H_

// The platform's half of the policy-id store (update_utils_posix.cc, update_utils_win.cc).

#include <cstddef>
#include <string>

// Opens an existing file for reading (others may read and write it meanwhile) and reads it
// with one read of at most `capacity` bytes. `path` is UTF-8. False when it cannot be opened
// or read, and when it is not one of this user's own regular files: a link is not followed
// and a FIFO does not hold the read (see base/own_file_posix.h, base/own_file_win.h).
bool ReadFileOnce(const std::string& path, char* buffer, size_t capacity, size_t* bytes_read);

#endif  // CHROME_INSTALLER_QUARN_UPDATER_UPDATE_UTILS_PLATFORM_H_
