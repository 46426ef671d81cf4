#ifndef COMMON_BASE64_H_
#define COMMON_BASE64_H_

#include <cstddef>
#include <string>
#include <string_view>

// Base64 (RFC 4648, section 4) of `length` bytes of `data`; a length of 0 takes `data` as a
// zero-terminated text. Writes the characters and a terminating zero into `output`, which
// must hold 4 * ceil(length / 3) + 1 bytes, and returns the number of characters.
size_t Base64Encode(char* output, const void* data, size_t length);
// The same as text; an empty input gives an empty text.
std::string Base64Encode(std::string_view bytes);

#endif  // COMMON_BASE64_H_
