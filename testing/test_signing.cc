/*
 * Converts between bytes and hex, two digits a byte with the high half first: 0x3e gives "3e".
 */
#include "testing/test_signing.h"

namespace quarn::test {

std::string BytesToHex(const unsigned char* bytes, size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (size_t i = 0; i < size; ++i) {
    hex.push_back(kDigits[bytes[i] >> 4]);
    hex.push_back(kDigits[bytes[i] & 0x0F]);
  }
  return hex;
}

std::vector<unsigned char> HexToBytes(std::string_view hex) {
  std::vector<unsigned char> bytes;
  // A last unpaired digit is dropped: "abc" gives only 0xab. A pair such as "zz" makes stoi throw.
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(
        static_cast<unsigned char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return bytes;
}

}  // namespace quarn::test
