#include "HttpClient/implement/download/FileDigest.h"

#include <string>

#include <gtest/gtest.h>

#include "testing/scoped_temp_dir.h"

namespace {

using quarn::test::ScopedTempDir;

std::string Bytes(size_t size) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i)
    data[i] = static_cast<char>(i * 131 + i / 977);
  return data;
}

// The digest of the rest of a file, from where the stream stands, whatever its size against
// the reads: none, less than one, several with a part left over.
TEST(FileDigestTest, HashesTheRestOfTheFile) {
  ScopedTempDir dir;
  const struct {
    size_t size;
    size_t from;
  } cases[] = {{0, 0}, {1, 0}, {1000, 10}, {3 * 1024 * 1024 + 7, 0}, {2 * 1024 * 1024, 5000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const std::string data = Bytes(c.size);
    const std::string path = dir.Append("f.bin");
    FileHandle out;
    ASSERT_TRUE(out.Open(path, "wb"));
    ASSERT_EQ(data.size(), out.Write(data.data(), data.size()));
    ASSERT_TRUE(out.Close());

    // The digest of the first bytes goes on with the rest.
    Md5 digest;
    digest.Update(data.data(), c.from);
    uint64_t hashed = c.from;
    FileHandle in;
    ASSERT_TRUE(in.OpenAt(path, "rb", static_cast<int64_t>(c.from)));
    Md5RestOfFile(in, digest, &hashed);
    Md5 expected;
    expected.Update(data.data(), data.size());
    EXPECT_EQ(expected.HexDigest(), digest.HexDigest());
    EXPECT_EQ(data.size(), hashed);
  }
}

}  // namespace
