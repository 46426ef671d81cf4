#include "base/strings/string_util.h"

namespace base {

bool IsUnicodeWhitespace(char16_t c) {
  return (c >= 0x0009 && c <= 0x000D) || c == 0x0020 || c == 0x0085 || c == 0x00A0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::u16string TrimWhitespace(std::u16string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsUnicodeWhitespace(text[begin]))
    ++begin;
  while (end > begin && IsUnicodeWhitespace(text[end - 1]))
    --end;
  return std::u16string(text.substr(begin, end - begin));
}

}  // namespace base
