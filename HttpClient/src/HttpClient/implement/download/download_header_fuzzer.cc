// Any header lines of a download answer: what is read from them stays within its limits
// and is well-formed, and a resume record of it reads back as written.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "HttpClient/implement/download/DownloadResponse.h"
#include "HttpClient/implement/download/DownloadResumeRecord.h"

namespace {

bool IsVisible(const std::string& text) {
  for (const char c : text) {
    if (c < 0x20 || c > 0x7e)
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  DownloadResponse response;
  // Lines as libcurl hands them over: each up to and with its line feed.
  size_t begin = 0;
  while (begin < input.size()) {
    const size_t end = input.find('\n', begin);
    const size_t next = end == std::string_view::npos ? input.size() : end + 1;
    response.AddLine(input.substr(begin, next - begin));
    begin = next;
  }
  if (response.code > 999 || response.contentMd5.size() > DownloadResponse::kMaxContentMd5)
    std::abort();
  if (response.rangeComplete &&
      (!response.rangeFirst || *response.rangeComplete <= *response.rangeFirst))
    std::abort();
  const std::string validator = response.Validator();
  if (validator.size() > DownloadResponse::kMaxValidator || !IsVisible(validator))
    std::abort();
  response.RetryAfterSeconds(0);

  DownloadResumeRecord record;
  record.totalSize = response.contentLength.value_or(0);
  record.validator = validator;
  const auto back = DownloadResumeRecord::Decode(record.Encode());
  if (!back || back->totalSize != record.totalSize || back->validator != record.validator)
    std::abort();
  return 0;
}
