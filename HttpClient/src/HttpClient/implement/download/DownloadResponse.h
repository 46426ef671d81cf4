#ifndef HTTPCLIENT_IMPLEMENT_DOWNLOAD_DOWNLOADRESPONSE_H_
#define HTTPCLIENT_IMPLEMENT_DOWNLOAD_DOWNLOADRESPONSE_H_

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

// What the header lines of one answer to a download request say. Field names are matched
// without regard to case, as HTTP defines them; values are read strictly (a value that is
// not well-formed counts as absent).
struct DownloadResponse {
  uint32_t code = 0;  // of the status line; 0 before one was seen
  std::optional<uint64_t> contentLength;
  // "Content-Range: bytes first-last/complete"; `rangeComplete` stays empty for "/*".
  std::optional<uint64_t> rangeFirst;
  std::optional<uint64_t> rangeComplete;
  std::string etag;  // a strong entity tag with its quotes; weak ones cannot prove a range
  std::string lastModified;
  std::string contentMd5;     // first word of the value, at most kMaxContentMd5 characters
  std::string retryAfter;     // the raw value
  bool headersEnded = false;  // the blank line after the fields was seen

  static constexpr size_t kMaxContentMd5 = 128;
  static constexpr size_t kMaxValidator = 256;

  // Feeds one header line as libcurl hands it over (with its line end). A status line
  // starts a new answer (an interim or redirect answer comes before the final one).
  void AddLine(std::string_view line);
  // The validator that ties a range request to this answer's file, for If-Range: the
  // strong entity tag, else the Last-Modified date; empty when there is neither.
  std::string Validator() const;
  // Seconds to wait that `retryAfter` asks for, seen at `now`: a decimal number of
  // seconds or an HTTP date; empty when absent or not readable. A date in the past is 0.
  std::optional<uint64_t> RetryAfterSeconds(std::time_t now) const;
};

#endif  // HTTPCLIENT_IMPLEMENT_DOWNLOAD_DOWNLOADRESPONSE_H_
