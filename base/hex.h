#ifndef BASE_HEX_H_
#define BASE_HEX_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace base {

// Two lower-case hexadecimal digits per byte, high nibble first.
std::string HexEncode(const uint8_t* bytes, size_t count);

}  // namespace base

#endif  // BASE_HEX_H_
