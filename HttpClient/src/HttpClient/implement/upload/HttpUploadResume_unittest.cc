/*
 * Checks two static functions of HttpUploadResume on plain strings, with no upload object.
 * ParseAnswer takes a response body and the checksum it must confirm, and yields a verdict plus
 * the context and host. EncodeKey turns a local path into an object key. Both tests walk a table
 * of cases and label each failure with its row, so one bad row does not hide the next.
 */
#include "HttpClient/implement/upload/HttpUploadResume.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// --- Reading answers by position ---------------------------------------------------------

struct AnswerCase {
  const char* why;
  std::string body;
  HttpUploadResume::Answer expected;
};

TEST(UploadResumeAnswerTest, ReadsMembersByPosition) {
  // The extra members "checksum" and "offset" may be absent: the 2048-byte ctx row below omits
  // both and is still accepted.
  const std::string ok = R"({"ctx":"abc","checksum":"x","crc32":123,"offset":5,"host":"http://h"})";
  const AnswerCase cases[] = {
      {"well formed", ok, HttpUploadResume::Answer::kOk},
      {"no ctx", R"({"crc32":123,"host":"http://h"})", HttpUploadResume::Answer::kUnparsable},
      {"no crc32", R"({"ctx":"abc","host":"http://h"})", HttpUploadResume::Answer::kUnparsable},
      {"crc32 differs", R"({"ctx":"abc","crc32":124,"host":"http://h"})",
       HttpUploadResume::Answer::kUnparsable},
      {"crc32 not a number", R"({"ctx":"abc","crc32":"x","host":"http://h"})",
       HttpUploadResume::Answer::kUnparsable},
      {"no host", R"({"ctx":"abc","crc32":123})", HttpUploadResume::Answer::kUnparsable},
      {"error answer", R"({"error":"service unavailable"})", HttpUploadResume::Answer::kUnparsable},
      {"empty body", "", HttpUploadResume::Answer::kUnparsable},
      {"ctx fills its field",
       R"({"ctx":")" + std::string(2048, 'c') + R"(","crc32":123,"host":"h"})",
       HttpUploadResume::Answer::kOk},
      {"ctx one byte too long",
       R"({"ctx":")" + std::string(2049, 'c') + R"(","crc32":123,"host":"h"})",
       HttpUploadResume::Answer::kTooLong},
      {"host one byte too long",
       R"({"ctx":"abc","crc32":123,"host":")" + std::string(257, 'h') + R"("})",
       HttpUploadResume::Answer::kTooLong},
  };
  for (const AnswerCase& c : cases) {
    // Non-empty start values reveal any write or clearing on refusal. In the 257-byte host row ctx
    // is a valid "abc", yet it must stay "unchanged", so neither output may be set before both
    // pass.
    std::string ctx = "unchanged";
    std::string host = "unchanged";
    EXPECT_EQ(HttpUploadResume::ParseAnswer(c.body, 123, ctx, host), c.expected) << c.why;
    if (c.expected != HttpUploadResume::Answer::kOk) {
      EXPECT_EQ(ctx, "unchanged") << c.why;
      EXPECT_EQ(host, "unchanged") << c.why;
    }
  }
  // The loop compares only the verdict for accepted rows; the extracted values are checked here.
  std::string ctx;
  std::string host;
  ASSERT_EQ(HttpUploadResume::ParseAnswer(ok, 123, ctx, host), HttpUploadResume::Answer::kOk);
  EXPECT_EQ(ctx, "abc");
  EXPECT_EQ(host, "http://h");
}

// --- Object keys ---------------------------------------------------------------------------

TEST(UploadResumeKeyTest, UrlSafeBase64OfTheLastPathElement) {
  // Worked row: bytes fb ff split into 111110, 111111 and 1111 padded to 111100, that is 62, 63
  // and 60, giving "-_8" and one "=".
  const struct {
    std::string path;
    std::string key;
  } cases[] = {
      {"/tmp/a", "YQ=="},                             // one byte: two "=" kept
      {"/tmp/ab", "YWI="},                            // two bytes: one "="
      {"/tmp/abc", "YWJj"},                           // three bytes: none
      {"C:\\dir\\file.txt", "ZmlsZS50eHQ="},          // "\" separates too
      {"name-only", "bmFtZS1vbmx5"},                  // no separator: the whole path
      {"/tmp/\xfb\xff", "-_8="},                      // values 62 and 63: "-" and "_"
      {"/tmp/\xd0\xbe\xd1\x82\xd1\x87", "0L7RgtGH"},  // UTF-8 bytes as they are
  };
  for (const auto& c : cases)
    EXPECT_EQ(HttpUploadResume::EncodeKey(c.path), c.key) << c.path;
}

}  // namespace
