// Any answer of the storage service to a block request: it is refused, or the context and
// host read from it fit the fields of the info record.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "HttpClient/implement/upload/HttpUploadResume.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4)
    return 0;
  // The first four bytes are the checksum the answer has to confirm.
  const uint32_t crc = static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
                       static_cast<uint32_t>(data[2]) << 16 | static_cast<uint32_t>(data[3]) << 24;
  const std::string body(reinterpret_cast<const char*>(data + 4), size - 4);
  std::string ctx;
  std::string host;
  const HttpUploadResume::Answer answer = HttpUploadResume::ParseAnswer(body, crc, ctx, host);
  if (answer == HttpUploadResume::Answer::kOk && (ctx.size() > HttpUploadResume::kCtxFieldSize ||
                                                  host.size() > HttpUploadResume::kHostFieldSize))
    std::abort();
  return 0;
}
