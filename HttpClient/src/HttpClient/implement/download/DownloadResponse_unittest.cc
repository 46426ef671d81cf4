/*
 * Checks how answer headers and resume records are read, with malformed input beside well-formed
 * input. The header tests go through Parse, which feeds the lines in order to one
 * DownloadResponse; the record test encodes a record and decodes it whole, cut short and damaged.
 * All of it works in memory, without network or files.
 */
#include "HttpClient/implement/download/DownloadResponse.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HttpClient/implement/download/DownloadResumeRecord.h"

namespace {

DownloadResponse Parse(const std::vector<std::string>& lines) {
  DownloadResponse response;
  // An empty string in `lines` becomes a bare line end, which is what sets headersEnded.
  for (const std::string& line : lines)
    response.AddLine(line + "\r\n");
  return response;
}

TEST(DownloadResponseTest, FieldsInAnyCaseAndStrictValues) {
  const DownloadResponse r =
      Parse({"HTTP/1.1 206 Partial Content", "content-length: 100",
             "CONTENT-RANGE: bytes 900-999/1000", "etag: \"abc\"",
             "Last-Modified: Tue, 01 Dec 2026 10:00:00 GMT", "content-md5:  Q2hlY2s=  ", ""});
  EXPECT_EQ(206u, r.code);
  EXPECT_EQ(100u, r.contentLength.value_or(0));
  EXPECT_EQ(900u, r.rangeFirst.value_or(0));
  EXPECT_EQ(1000u, r.rangeComplete.value_or(0));
  EXPECT_EQ("\"abc\"", r.Validator());
  EXPECT_EQ("Q2hlY2s=", r.contentMd5);
  EXPECT_TRUE(r.headersEnded);

  // The length rows fail on a letter and on a number beyond 64 bits; the range rows on a reversed
  // range, an end past the full size and a wrong unit. The last row is well-formed: "*" leaves the
  // full size open, yet the first byte is known.
  struct {
    const char* line;
    bool lengthKnown;
    bool rangeKnown;
  } const malformed[] = {
      {"Content-Length: 12x", false, false},
      {"Content-Length: 99999999999999999999999", false, false},
      {"Content-Range: bytes 10-5/100", false, false},
      {"Content-Range: bytes 0-99/50", false, false},
      {"Content-Range: items 0-9/100", false, false},
      {"Content-Range: bytes 0-9/*", false, true},
  };
  for (const auto& c : malformed) {
    const DownloadResponse m = Parse({"HTTP/1.1 200 OK", c.line});
    EXPECT_EQ(c.lengthKnown, m.contentLength.has_value()) << c.line;
    EXPECT_EQ(c.rangeKnown, m.rangeFirst.has_value()) << c.line;
  }
}

TEST(DownloadResponseTest, StatusLineStartsANewAnswer) {
  const DownloadResponse r =
      Parse({"HTTP/1.1 302 Found", "Content-Length: 5", "ETag: \"old\"", "", "HTTP/2 200",
             "Last-Modified: Tue, 01 Dec 2026 10:00:00 GMT", "ETag: W/\"weak\""});
  EXPECT_EQ(200u, r.code);
  EXPECT_FALSE(r.contentLength.has_value());
  // The blank line of the 302 answer had set this; the second status line cleared it, and no blank
  // line follows.
  EXPECT_FALSE(r.headersEnded);
  // A weak tag cannot prove a range: the date stands in.
  EXPECT_EQ("Tue, 01 Dec 2026 10:00:00 GMT", r.Validator());
}

TEST(DownloadResponseTest, RetryAfterInSecondsOrAsDate) {
  const std::time_t now = 1796119200;  // Tue, 01 Dec 2026 10:00:00 GMT
  // The first date is 30 seconds after `now`. The second is an hour before it and must give 0, not
  // a wrapped negative number.
  struct {
    const char* value;
    std::optional<uint64_t> seconds;
  } const cases[] = {
      {"120", 120},
      {"Tue, 01 Dec 2026 10:00:30 GMT", 30},
      {"Tue, 01 Dec 2026 09:00:00 GMT", 0},
      {"soon", std::nullopt},
  };
  for (const auto& c : cases) {
    const DownloadResponse r = Parse({"HTTP/1.1 503 Busy", std::string("Retry-After: ") + c.value});
    EXPECT_EQ(c.seconds, r.RetryAfterSeconds(now)) << c.value;
  }
  // An absent field must give no value, which differs from the 0 of a past date.
  EXPECT_FALSE(Parse({"HTTP/1.1 503 Busy"}).RetryAfterSeconds(now).has_value());
}

TEST(DownloadResumeRecordTest, OldFormReadsAndDamageIsRefused) {
  DownloadResumeRecord record;
  // Eight different bytes, so that a wrong byte order or shift shows.
  record.totalSize = 0x0102030405060708ull;
  record.validator = "\"v1\"";
  const std::string bytes = record.Encode();
  // 16 is 8 bytes of size, lowest first, 4 of tag and 4 of validator, quotes included.
  EXPECT_EQ(std::string("\x08\x07\x06\x05\x04\x03\x02\x01QRV1\"v1\"", 16), bytes);
  const auto back = DownloadResumeRecord::Decode(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(record.totalSize, back->totalSize);
  EXPECT_EQ(record.validator, back->validator);

  // The 8-byte form of earlier versions: a size, no validator.
  const auto old = DownloadResumeRecord::Decode(bytes.substr(0, 8));
  ASSERT_TRUE(old);
  EXPECT_EQ(record.totalSize, old->totalSize);
  EXPECT_TRUE(old->validator.empty());

  // In order: shorter than the size, a cut tag, a tag with no validator, a wrong tag, a line feed
  // after the validator, and a validator one character too long.
  for (const std::string& damaged :
       {std::string("\x01\x02\x03", 3), bytes.substr(0, 10), bytes.substr(0, 12),
        bytes.substr(0, 8) + "XXXX\"v1\"", bytes + "\n",
        bytes.substr(0, 12) + std::string(DownloadResumeRecord::kMaxValidator + 1, 'a')}) {
    EXPECT_FALSE(DownloadResumeRecord::Decode(damaged)) << damaged.size();
  }
}

}  // namespace
