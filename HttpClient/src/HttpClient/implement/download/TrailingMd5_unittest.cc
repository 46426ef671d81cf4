#include "HttpClient/implement/download/TrailingMd5.h"

#include <string>

#include <gtest/gtest.h>

#include "HttpClient/implement/platform/FileUtil.h"
#include "testing/scoped_temp_dir.h"

namespace {

using quarn::test::ScopedTempDir;

std::string HexOf(const std::string& data) {
  Md5 md5;
  md5.Update(data.data(), data.size());
  return md5.HexDigest();
}

std::string Bytes(size_t size) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i)
    data[i] = static_cast<char>(i * 131 + i / 977);
  return data;
}

// The file grows piece by piece while the digest trails it; the digest of a resumed file
// goes on from the one of its first bytes.
TEST(TrailingMd5Test, DigestFollowsTheWriterAndContinuesAResumedFile) {
  ScopedTempDir dir;
  const std::string path = dir.Append("data");
  const std::string data = Bytes(3 * 1024 * 1024 + 7);
  const size_t resumeAt = 1000003;
  for (const size_t from : {size_t{0}, resumeAt}) {
    SCOPED_TRACE(from);
    FileHandle writer;
    std::string error;
    ASSERT_TRUE(writer.OpenRegular(path, "wb", &error)) << error;
    setvbuf(writer.get(), nullptr, _IONBF, 0);
    ASSERT_EQ(from, writer.Write(data.data(), from));
    Md5 prefix;
    prefix.Update(data.data(), from);
    TrailingMd5 trailing;
    ASSERT_TRUE(trailing.Start(path, prefix, from));
    for (size_t at = from; at < data.size(); at += 65536) {
      const size_t n = std::min<size_t>(65536, data.size() - at);
      ASSERT_EQ(n, writer.Write(data.data() + at, n));
      trailing.Written(at + n);
    }
    Md5 digest;
    uint64_t hashed = 0;
    ASSERT_TRUE(trailing.Finish(&digest, &hashed));
    EXPECT_EQ(data.size(), hashed);
    EXPECT_EQ(HexOf(data), digest.HexDigest());
    EXPECT_FALSE(trailing.running());
  }
}

// Bytes reported but missing from the file make the digest unusable; a cancel drops it.
TEST(TrailingMd5Test, MissingBytesFailAndCancelEndsAtOnce) {
  ScopedTempDir dir;
  const std::string path = dir.Append("data");
  FileHandle writer;
  std::string error;
  ASSERT_TRUE(writer.OpenRegular(path, "wb", &error)) << error;
  ASSERT_EQ(100u, writer.Write(Bytes(100).data(), 100));
  ASSERT_TRUE(writer.Close());

  TrailingMd5 trailing;
  ASSERT_TRUE(trailing.Start(path, Md5(), 0));
  trailing.Written(200);
  Md5 digest;
  uint64_t hashed = 0;
  EXPECT_FALSE(trailing.Finish(&digest, &hashed));

  ASSERT_TRUE(trailing.Start(path, Md5(), 0));
  trailing.Written(100);
  trailing.Cancel();
  EXPECT_FALSE(trailing.running());
  EXPECT_FALSE(trailing.Finish(&digest, &hashed));
  // No file, nothing started.
  EXPECT_FALSE(trailing.Start(dir.Append("missing"), Md5(), 0));
}

}  // namespace
