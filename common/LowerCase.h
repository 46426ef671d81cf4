#ifndef COMMON_LOWERCASE_H_
#define COMMON_LOWERCASE_H_

#include <string>
#include <string_view>

// Copies with A to Z lower-cased and every other character unchanged, as the C library does in
// the "C" locale whatever locale the process set: switch names, header names and digests
// compare without regard to letter case, never by a locale's rules.
std::string ToLowerCopy(std::string_view text);
std::u16string ToLowerCopy(std::u16string_view text);

#endif  // COMMON_LOWERCASE_H_
