#ifndef COMMON_HEX_H_
#define COMMON_HEX_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Two lower-case hexadecimal digits per byte, high nibble first: the one hexadecimal form of
// every digest (MD5, SHA-256) and of random bytes sent as text.
std::string HexEncode(const void* bytes, size_t count);

// Reads pairs of hexadecimal digits (either case) into bytes. False, with `out` cleared, for
// an odd number of digits or any other character (no blanks, no "0x").
bool HexDecode(std::string_view hex, std::vector<uint8_t>* out);

#endif  // COMMON_HEX_H_
