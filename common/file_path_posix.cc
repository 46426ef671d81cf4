#include "common/file_path.h"

namespace base {

// A backslash is an ordinary character in POSIX file names, so it separates nothing here.
char16_t PathSeparator() {
  return u'/';
}

bool IsPathSeparator(char16_t c) {
  return c == u'/';
}

size_t DriveLength(std::u16string_view) {
  return 0;
}

}  // namespace base
