#ifndef BASE_HEX_H_
#define BASE_HEX_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace base {

// Two lower-case hexadecimal digits per byte, high nibble first.
std::string HexEncode(const uint8_t* bytes, size_t count);

// Reads pairs of hexadecimal digits (either case) into bytes. False, with `out` cleared, for
// an odd number of digits or any other character (no blanks, no "0x").
bool HexDecode(std::string_view hex, std::vector<uint8_t>* out);

}  // namespace base

#endif  // BASE_HEX_H_
