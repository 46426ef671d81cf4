#include "common/Base64.h"

#include <cstdint>
#include <cstring>

size_t Base64Encode(char* output, const void* data, size_t length) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  if (data == nullptr)
    length = 0;
  else if (length == 0)
    length = std::strlen(static_cast<const char*>(data));
  const auto* in = static_cast<const uint8_t*>(data);
  char* out = output;

  size_t i = 0;
  for (; i + 3 <= length; i += 3) {
    const uint32_t group = (uint32_t{in[i]} << 16) | (uint32_t{in[i + 1]} << 8) | in[i + 2];
    *out++ = kAlphabet[(group >> 18) & 0x3f];
    *out++ = kAlphabet[(group >> 12) & 0x3f];
    *out++ = kAlphabet[(group >> 6) & 0x3f];
    *out++ = kAlphabet[group & 0x3f];
  }
  const size_t rest = length - i;
  if (rest > 0) {
    uint32_t group = uint32_t{in[i]} << 16;
    if (rest == 2)
      group |= uint32_t{in[i + 1]} << 8;
    *out++ = kAlphabet[(group >> 18) & 0x3f];
    *out++ = kAlphabet[(group >> 12) & 0x3f];
    *out++ = rest == 2 ? kAlphabet[(group >> 6) & 0x3f] : '=';
    *out++ = '=';
  }
  *out = '\0';
  return static_cast<size_t>(out - output);
}

std::string Base64Encode(std::string_view bytes) {
  if (bytes.empty())
    return std::string();
  std::string encoded((bytes.size() + 2) / 3 * 4 + 1, '\0');
  encoded.resize(Base64Encode(encoded.data(), bytes.data(), bytes.size()));
  return encoded;
}
