#ifndef HTTPCLIENT_IMPLEMENT_UPLOAD_CRC32_H_
#define HTTPCLIENT_IMPLEMENT_UPLOAD_CRC32_H_

#include <cstddef>
#include <cstdint>

// CRC-32 of IEEE 802.3 (reflected polynomial 0xEDB88320, initial value all ones, final
// inversion), the value zlib's crc32() gives. `crc` is the result over the bytes before
// these, 0 for the first piece, so a long input can be fed in pieces:
//   uint32_t crc = Crc32(0, a, na); crc = Crc32(crc, b, nb);
uint32_t Crc32(uint32_t crc, const void* data, size_t length);

#endif  // HTTPCLIENT_IMPLEMENT_UPLOAD_CRC32_H_
