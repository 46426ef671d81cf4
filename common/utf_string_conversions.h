#ifndef COMMON_UTF_STRING_CONVERSIONS_H_
#define COMMON_UTF_STRING_CONVERSIONS_H_

// Conversions between UTF-8 and UTF-16 (std::u16string). Both directions accept any input
// and never fail hard: every malformed piece becomes one U+FFFD REPLACEMENT CHARACTER, so
// the result is always well-formed. Malformed UTF-8 is replaced per "maximal subpart" as the
// Unicode standard recommends (a lead byte with the continuation bytes that were valid so
// far counts once; a stray byte counts once): overlong forms, encoded surrogates (ED A0..BF),
// values above U+10FFFF, bytes C0, C1, F5..FF and truncated sequences. In UTF-16 an unpaired
// surrogate is replaced. NUL characters are ordinary characters and are kept.

#include <cstddef>
#include <string>
#include <string_view>

namespace base {

// Return false when the input held malformed pieces (`out` is filled either way).
bool UTF8ToUTF16(std::string_view utf8, std::u16string* out);
bool UTF16ToUTF8(std::u16string_view utf16, std::string* out);

std::u16string UTF8ToUTF16(std::string_view utf8);
std::string UTF16ToUTF8(std::u16string_view utf16);

// One step of the UTF-8 reading above: decodes the character that starts at `*index` (which
// must be inside `utf8`) into `code_point` and moves `*index` past it. For a malformed piece
// it gives U+FFFD, moves past that piece's maximal subpart and returns false.
bool ReadUTF8CodePoint(std::string_view utf8, size_t* index, char32_t* code_point);

}  // namespace base

#endif  // COMMON_UTF_STRING_CONVERSIONS_H_
