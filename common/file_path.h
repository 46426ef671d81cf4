#ifndef COMMON_FILE_PATH_H_
#define COMMON_FILE_PATH_H_

// Paths are UTF-16 text. This file is the one place that knows which characters separate
// path components: '/' on POSIX; '\' (and '/' when reading) on Windows, where a path may
// also begin with a drive such as "C:".

#include <string>
#include <string_view>

namespace base {

// The separator this platform writes between two path components.
char16_t PathSeparator();
// Whether `c` separates path components on this platform.
bool IsPathSeparator(char16_t c);
// Length of a leading drive ("C:") of `path`; 0 when it has none, and always 0 on POSIX.
size_t DriveLength(std::u16string_view path);

// `dir` joined with the file `name`: separators that end `dir` are dropped, except one that
// is the root ("/" on POSIX, "C:\" on Windows), and one separator goes between the two. An
// empty `dir`, "." and a bare drive ("C:") get no separator; for "" and "." the result is
// `name` alone.
std::u16string JoinPath(std::u16string_view dir, std::u16string_view name);

// `dir`, the separator this platform writes, and `name`, as UTF-8 text: nothing is added or
// removed, so a `dir` that ends in a separator keeps it ("X/" and "a" give "X//a"). The updater
// names the files of its user-data directory so, as the browser's own updater does.
std::string JoinWithSeparator(std::string_view dir, std::string_view name);

// `path` up to and including its last separator; empty when it holds none.
std::u16string DirectoryWithSeparator(std::u16string_view path);

}  // namespace base

#endif  // COMMON_FILE_PATH_H_
