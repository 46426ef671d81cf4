#include "common/file_path.h"

namespace base {

char16_t PathSeparator() {
  return u'\\';
}

// Windows accepts "/" wherever it accepts "\", so paths that came from elsewhere are read
// with either.
bool IsPathSeparator(char16_t c) {
  return c == u'\\' || c == u'/';
}

size_t DriveLength(std::u16string_view path) {
  if (path.size() < 2 || path[1] != u':')
    return 0;
  const char16_t letter = path[0];
  return (letter >= u'A' && letter <= u'Z') || (letter >= u'a' && letter <= u'z') ? 2 : 0;
}

}  // namespace base
