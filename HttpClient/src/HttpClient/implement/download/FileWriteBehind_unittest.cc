#include "HttpClient/implement/download/FileWriteBehind.h"

#include <atomic>
#include <string>

#include <gtest/gtest.h>

#include "testing/scoped_temp_dir.h"

namespace {

using quarn::test::ReadFileToString;
using quarn::test::ScopedTempDir;

std::string Bytes(size_t size) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i)
    data[i] = static_cast<char>(i * 131 + i / 977);
  return data;
}

// Pieces of every size, more than the queue holds in all: the file gets every byte in
// order, and no report ever counts a byte the file does not hold yet.
TEST(FileWriteBehindTest, WritesEverythingAndReportsOnlyWhatIsOnDisk) {
  ScopedTempDir dir;
  const std::string path = dir.Append("out.bin");
  const std::string data = Bytes(3 * FileWriteBehind::kCapacity + 12345);
  FileHandle file;
  ASSERT_TRUE(file.Open(path, "wb"));
  setvbuf(file.get(), nullptr, _IONBF, 0);
  std::atomic<uint64_t> reported{0};
  std::atomic<bool> ahead{false};
  FileWriteBehind writer;
  writer.Start(&file, [&](size_t bytes) {
    reported += bytes;
    if (static_cast<int64_t>(reported.load()) > file.Size())
      ahead = true;
  });
  size_t at = 0;
  for (size_t piece = 1; at < data.size(); piece = piece * 3 % 700001 + 1) {
    const size_t n = std::min(piece, data.size() - at);
    ASSERT_TRUE(writer.Append(data.data() + at, n));
    at += n;
  }
  EXPECT_TRUE(writer.Finish());
  EXPECT_EQ(data.size(), reported.load());
  EXPECT_FALSE(ahead.load());
  ASSERT_TRUE(file.Close());
  EXPECT_TRUE(data == ReadFileToString(path));
}

// A write that falls short ends the writing: Append refuses more and Finish says so. Not
// running, nothing is taken.
TEST(FileWriteBehindTest, AFailedWriteIsReported) {
  ScopedTempDir dir;
  const std::string path = dir.Append("ro.bin");
  FileHandle file;
  ASSERT_TRUE(file.Open(path, "wb"));
  ASSERT_TRUE(file.Close());
  ASSERT_TRUE(file.Open(path, "rb"));  // every write fails
  FileWriteBehind writer;
  EXPECT_FALSE(writer.Append("x", 1));
  uint64_t reported = 0;
  writer.Start(&file, [&](size_t bytes) { reported += bytes; });
  const std::string data = Bytes(FileWriteBehind::kBatch);
  bool refused = false;
  for (int i = 0; i < 100 && !refused; ++i)
    refused = !writer.Append(data.data(), data.size());
  EXPECT_TRUE(refused);
  EXPECT_FALSE(writer.Finish());
  EXPECT_EQ(0u, reported);
  EXPECT_TRUE(writer.Finish());  // nothing running any more
}

}  // namespace
