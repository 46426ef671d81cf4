/*
 * Writes bytes as hexadecimal text, one table lookup per nibble: 0xA5 gives "a5", and a count of 0
 * an empty string.
 */
#include "base/hex.h"

namespace base {

std::string HexEncode(const uint8_t* bytes, size_t count) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(count * 2);
  for (size_t i = 0; i < count; ++i) {
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 0x0F]);
  }
  return out;
}

}  // namespace base
