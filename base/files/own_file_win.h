#ifndef BASE_FILES_OWN_FILE_WIN_H_
#define BASE_FILES_OWN_FILE_WIN_H_

#include <windows.h>

#include <string>

namespace base {

// The updater's own files live where others may have prepared something (the user-data
// directory). Every open of such a file adds this flag, so that a reparse point (a symbolic
// link or a junction) is opened as itself instead of followed; then OwnFileRefusal() tells
// whether what was opened may be used.
inline constexpr DWORD kOwnFileOpenFlags = FILE_FLAG_OPEN_REPARSE_POINT;

// Why the open file `file` is not a plain file of its own: it is a reparse point, a
// directory, or a file with more than one name (a hard link). Empty when it is one.
std::string OwnFileRefusal(HANDLE file);

}  // namespace base

#endif  // BASE_FILES_OWN_FILE_WIN_H_
