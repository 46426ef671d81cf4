#ifndef BASE_FILES_FILE_UTIL_H_
#define BASE_FILES_FILE_UTIL_H_

// File-system services of the platform. Paths are UTF-16; on POSIX they are converted to
// UTF-8 for the system (a path whose UTF-8 was malformed was already given U+FFFD by that
// conversion and so names a different file). On Windows they are used as they are, with the
// wide system calls; the executable path and the current directory are read into room for
// 260 characters (MAX_PATH) and count as not available when longer.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace base {

// Full path of the running executable; empty when it cannot be had.
std::u16string ExecutablePath();

// The current directory, or nothing when it cannot be had (deleted, unreadable, too long).
std::optional<std::u16string> CurrentDirectory();

// Removes the file. True when it was removed.
bool DeleteFilePath(const std::u16string& path);

// Renames the file `from` to `to`, replacing what is at `to` (a link there, symbolic or
// hard, is replaced, not followed or written: a file outside that shares it keeps its bytes
// and mode; a directory is not replaced). True when it was renamed.
bool ReplaceFilePath(const std::u16string& from, const std::u16string& to);

// What MoveContentsAside did.
enum class AsideResult {
  kMoved,        // `aside` holds the contents, and the file is empty
  kEmptiedOnly,  // the file is empty, but `aside` could not be written: the contents are lost
  kFailed,       // nothing changed
};

// For a file that cannot be renamed because another process holds it open (Windows refuses
// the rename of a file opened without delete sharing): writes its contents (at most
// `max_bytes` of them) to `aside` as WriteFileAtomically (common/atomic_file.h) does, then
// empties the file in
// place, where its holders see it. A link at `path` is refused, not followed.
AsideResult MoveContentsAside(const std::u16string& path,
                              const std::u16string& aside,
                              size_t max_bytes);

// The bytes this user may still write to the file system that holds the directory `dir`;
// nothing when that cannot be found out.
std::optional<uint64_t> FreeDiskBytes(const std::u16string& dir);

}  // namespace base

#endif  // BASE_FILES_FILE_UTIL_H_
