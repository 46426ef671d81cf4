#ifndef TESTING_DOWNLOAD_TEST_SUPPORT_H_
#define TESTING_DOWNLOAD_TEST_SUPPORT_H_

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/Md5.h"
#include "testing/http_log_capture.h"
#include "testing/recording_http_server.h"

// What the download tests of every platform share: file bodies, their digests, the resume
// file's size field, the server's answers and the library's log as text. Header-only, for
// tests that link the library.
namespace quarn::test {

// `size` bytes that no two offsets of a resumed file could confuse.
inline std::string MakeBody(size_t size) {
  std::string body(size, '\0');
  uint32_t x = 2463534242u;
  for (char& c : body) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return body;
}

inline std::string HexMd5(const std::string& data) {
  Md5 md5;
  md5.Update(data.data(), data.size());
  return md5.HexDigest();
}

// The size field of a resume file: 8 bytes, little-endian.
inline std::string LittleEndian64(uint64_t value) {
  std::string bytes(8, '\0');
  for (int i = 0; i < 8; ++i)
    bytes[i] = static_cast<char>(value >> (8 * i));
  return bytes;
}

inline ScriptedReply FullReply(const std::string& body) {
  ScriptedReply reply;
  reply.body = body;
  return reply;
}

// The rest of `body` from the request's "Range: bytes=N-..." on, as a 206.
inline ScriptedReply RangeReply(const RecordedRequest& request, const std::string& body) {
  const std::string range = request.Header("Range");
  const size_t from = std::stoull(range.substr(strlen("bytes=")));
  ScriptedReply reply;
  reply.status = 206;
  reply.body = body.substr(from);
  reply.headers.push_back({"Content-Range", "bytes " + std::to_string(from) + "-" +
                                                std::to_string(body.size() - 1) + "/" +
                                                std::to_string(body.size())});
  return reply;
}

// A server that names its file by `etag`: the rest of `body` from "Range: bytes=N-" as a 206
// when the request's If-Range is that ETag, else the whole body as a 200.
inline ScriptedReply ValidatedRangeReply(const RecordedRequest& request,
                                         const std::string& body,
                                         const std::string& etag) {
  const std::string range = request.Header("Range");
  size_t from = 0;
  if (range.rfind("bytes=", 0) == 0 && request.Header("If-Range") == etag)
    from = std::strtoul(range.c_str() + strlen("bytes="), nullptr, 10);
  ScriptedReply reply =
      from == 0 || from >= body.size() ? FullReply(body) : RangeReply(request, body);
  reply.headers.push_back({"ETag", etag});
  return reply;
}

// Every captured line as "function|level|message".
inline std::vector<std::string> LogLinesAsText(const HttpLogCapture& logs) {
  std::vector<std::string> text;
  for (const HttpLogCapture::Line& line : logs.Lines())
    text.push_back(line.function + "|" + std::to_string(line.level) + "|" + line.message);
  return text;
}

}  // namespace quarn::test

#endif  // TESTING_DOWNLOAD_TEST_SUPPORT_H_
