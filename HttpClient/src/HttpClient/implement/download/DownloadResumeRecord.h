#ifndef HTTPCLIENT_IMPLEMENT_DOWNLOAD_DOWNLOADRESUMERECORD_H_
#define HTTPCLIENT_IMPLEMENT_DOWNLOAD_DOWNLOADRESUMERECORD_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The resume file of a download ("<file>.udinfo"): the file's full size as 8 bytes,
// unsigned little-endian, and after them, when the first answer named one, the validator
// that a range request sends as If-Range: the 4 bytes "QRV1" and the validator's text.
//
// The validator rides in the same file, after the size, so that size and validator are
// always written together (one replace of one file) and can never belong to different
// answers; readers that know only the 8-byte form read the size and ignore the rest. A
// size of 0 means the download is ours but its size is not known yet.
struct DownloadResumeRecord {
  uint64_t totalSize = 0;
  std::string validator;

  static constexpr size_t kSizeBytes = 8;
  static constexpr std::string_view kValidatorTag = "QRV1";
  static constexpr size_t kMaxValidator = 256;

  std::string Encode() const;
  // Empty when `bytes` is not a record: shorter than the size, or a validator part that
  // is not the tag followed by 1 to kMaxValidator visible characters.
  static std::optional<DownloadResumeRecord> Decode(std::string_view bytes);
};

#endif  // HTTPCLIENT_IMPLEMENT_DOWNLOAD_DOWNLOADRESUMERECORD_H_
