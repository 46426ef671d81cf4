/*
 * Finds the written form of an MD5 digest by building each form from the digest and comparing
 * lower-cased text, hex first. The expected text is never decoded, so surrounding blanks or
 * missing padding give kNone.
 */
#include "HttpClient/implement/Md5Form.h"

#include <string>

#include "HttpClient/implement/Base64.h"
#include "HttpClient/implement/Hex.h"
#include "HttpClient/implement/LowerCase.h"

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
