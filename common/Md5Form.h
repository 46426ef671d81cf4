#ifndef COMMON_MD5FORM_H_
#define COMMON_MD5FORM_H_

#include <array>
#include <cstdint>
#include <string_view>

// The forms in which a download's MD5 may be announced.
enum class Md5Form {
  kNone,          // none of them: the bytes are not the announced ones
  kHex,           // 32 hexadecimal digits
  kDigestBase64,  // Base64 of the 16 digest bytes (24 characters, as in Content-MD5)
  kHexBase64,     // Base64 of the 32 hexadecimal digits (44 characters)
};

// Whether `text` has the shape of one of the forms above (hexadecimal digits, or Base64 of the
// right length and padding, in either letter case), whatever digest it stands for. A text
// that has none can never match and is refused before anything is fetched.
bool IsMd5Form(std::string_view text);

// Which form `expected` has for `digest`, compared without regard to letter case (so a
// Base64 form matches whatever the case of its letters, as it always has).
Md5Form MatchMd5Form(const std::array<uint8_t, 16>& digest, std::string_view expected);

#endif  // COMMON_MD5FORM_H_
