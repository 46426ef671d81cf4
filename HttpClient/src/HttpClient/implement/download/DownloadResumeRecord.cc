/*
 * Converts a record to and from its bytes by shifting, so the layout does not depend on the
 * machine's byte order. Encode writes the validator unchecked; it reads back only if it keeps to
 * Decode's limits.
 */
#include "HttpClient/implement/download/DownloadResumeRecord.h"

#include <algorithm>

std::string DownloadResumeRecord::Encode() const {
  std::string bytes(kSizeBytes, '\0');
  for (size_t i = 0; i < kSizeBytes; ++i)
    bytes[i] = static_cast<char>(totalSize >> (8 * i));
  if (!validator.empty()) {
    bytes += kValidatorTag;
    bytes += validator;
  }
  return bytes;
}

std::optional<DownloadResumeRecord> DownloadResumeRecord::Decode(std::string_view bytes) {
  if (bytes.size() < kSizeBytes)
    return std::nullopt;
  DownloadResumeRecord record;
  // Starts at the highest byte, stored last: E8 03 and six zeros give 3, then 3 * 256 + 232 =
  // 1000. The cast stops sign extension of bytes from 0x80 up.
  for (size_t i = kSizeBytes; i-- > 0;)
    record.totalSize = (record.totalSize << 8) | static_cast<uint8_t>(bytes[i]);
  const std::string_view rest = bytes.substr(kSizeBytes);
  if (rest.empty())
    return record;
  // The minimum keeps substr from throwing when fewer than 4 bytes follow the size.
  const std::string_view validator = rest.substr(std::min(rest.size(), kValidatorTag.size()));
  if (rest.substr(0, kValidatorTag.size()) != kValidatorTag || validator.empty() ||
      validator.size() > kMaxValidator) {
    return std::nullopt;
  }
  for (const char c : validator) {
    if (c < 0x20 || c > 0x7e)
      return std::nullopt;
  }
  record.validator = std::string(validator);
  return record;
}
