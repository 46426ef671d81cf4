#ifndef BASE_FILES_LEFTOVER_FILES_H_
#define BASE_FILES_LEFTOVER_FILES_H_

#include <string>
#include <string_view>
#include <vector>

namespace base {

// A file replaced through a temporary one (WriteFileAtomically of common/atomic_file.h, which
// the HTTP library's resume records use too) leaves that temporary behind when its process is
// killed between the write and the rename. This removes, from `dir`, the regular files of
// this user named one of `names` followed by a temporary suffix: a dot and six letters or
// digits on POSIX, a dot and numbers joined by dots on Windows. Links, directories and other names
// are left alone. Only for a directory that no other process writes meanwhile (the updater's user
// directory while it holds the single-instance lock). Returns how many files were removed.
int RemoveLeftoverTemporaries(const std::u16string& dir, const std::vector<std::u16string>& names);

// Whether `name` is `file` followed by a temporary suffix of this platform.
bool IsLeftoverTemporaryOf(std::u16string_view name, std::u16string_view file);

}  // namespace base

#endif  // BASE_FILES_LEFTOVER_FILES_H_
