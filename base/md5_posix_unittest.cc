/*
 * Compares the digest of a file on disk with that of the same bytes held in memory, then asks for
 * the file once it is gone.
 */
#include "base/md5.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "gtest/gtest.h"

namespace {

TEST(Md5Test, FileDigestReadsTheWholeFileAndReportsAMissingOne) {
  char path[] = "/tmp/md5_test.XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // Only the unique name is needed; mkstemp has already created the file.
  close(fd);
  // Larger than one read, and not a multiple of the block size.
  std::string content(200 * 1024 + 7, '\0');
  for (size_t i = 0; i < content.size(); ++i) {
    content[i] = static_cast<char>(i * 31 + 7);
  }
  // The temporary stream closes at the end of this statement, so all bytes are written before the
  // digest is read.
  std::ofstream(path, std::ios::binary) << content;
  base::Md5 expected;
  expected.Update(content.data(), content.size());

  base::Md5Digest digest{};
  EXPECT_TRUE(base::Md5OfFile(path, &digest));
  EXPECT_EQ(digest, expected.Finish());
  std::remove(path);
  EXPECT_FALSE(base::Md5OfFile(path, &digest));
}
}  // namespace
