// Any resume file of a download: it is refused or read into a record that writes back to
// the same bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "HttpClient/implement/download/DownloadResumeRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto record = DownloadResumeRecord::Decode(bytes);
  if (record && record->Encode() != bytes)
    std::abort();
  return 0;
}
