#include "HttpClient/implement/upload/Crc32.h"

#include <array>

namespace {

// Slicing-by-8: eight tables let the loop fold eight input bytes per step, which keeps the
// checksum of a 32 KiB chunk far below the cost of sending it.
using CrcTables = std::array<std::array<uint32_t, 256>, 8>;

CrcTables BuildTables() {
  CrcTables tables{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k)
      c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    tables[0][n] = c;
  }
  for (uint32_t n = 0; n < 256; ++n) {
    for (size_t t = 1; t < tables.size(); ++t)
      tables[t][n] = (tables[t - 1][n] >> 8) ^ tables[0][tables[t - 1][n] & 0xFF];
  }
  return tables;
}

// Built at the first use; the initialisation of a function-local static is thread-safe.
const CrcTables& Tables() {
  static const CrcTables tables = BuildTables();
  return tables;
}

}  // namespace

uint32_t Crc32(uint32_t crc, const void* data, size_t length) {
  const CrcTables& t = Tables();
  const auto* p = static_cast<const unsigned char*>(data);
  uint32_t c = ~crc;
  while (length >= 8) {
    // Bytes are combined explicitly, so the result does not depend on the host's byte order.
    const uint32_t lo = c ^ (static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                             static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
    c = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
        t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
    p += 8;
    length -= 8;
  }
  while (length--)
    c = t[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
  return ~c;
}
