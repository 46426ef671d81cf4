#include "common/Md5Form.h"

#include <string>

#include "common/Base64.h"
#include "common/Hex.h"
#include "common/LowerCase.h"

namespace {

bool IsBase64Letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

// `length` characters of Base64 ending in `padding` "=" signs.
bool IsPaddedBase64(std::string_view text, size_t length, size_t padding) {
  if (text.size() != length)
    return false;
  for (size_t i = 0; i < length; ++i) {
    if (i < length - padding ? !IsBase64Letter(text[i]) : text[i] != '=')
      return false;
  }
  return true;
}

}  // namespace

bool IsMd5Form(std::string_view text) {
  if (text.size() == 32) {
    const std::string lower = ToLowerCopy(text);
    return lower.find_first_not_of("0123456789abcdef") == std::string::npos;
  }
  // 16 digest bytes encode to 22 characters and "=="; 32 hexadecimal digits to 43 and "=".
  return IsPaddedBase64(text, 24, 2) || IsPaddedBase64(text, 44, 1);
}

Md5Form MatchMd5Form(const std::array<uint8_t, 16>& digest, std::string_view expected) {
  const std::string wanted = ToLowerCopy(expected);
  const std::string hex = HexEncode(digest.data(), digest.size());
  if (wanted == hex)
    return Md5Form::kHex;
  if (wanted == ToLowerCopy(Base64Encode(
                    std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()))))
    return Md5Form::kDigestBase64;
  if (wanted == ToLowerCopy(Base64Encode(hex)))
    return Md5Form::kHexBase64;
  return Md5Form::kNone;
}
