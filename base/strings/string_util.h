#ifndef BASE_STRINGS_STRING_UTIL_H_
#define BASE_STRINGS_STRING_UTIL_H_

#include <string>
#include <string_view>

namespace base {

// The 25 Unicode white-space characters: U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool IsUnicodeWhitespace(char16_t c);

// `text` without white space (as above) at either end.
std::u16string TrimWhitespace(std::u16string_view text);

}  // namespace base

#endif  // BASE_STRINGS_STRING_UTIL_H_
