#include "common/Md5.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "testing/scoped_temp_dir.h"

namespace {

using quarn::test::ScopedTempDir;

struct Md5Vector {
  const char* input;
  const char* hex;
};

// RFC 1321, appendix A.5.
constexpr Md5Vector kRfc1321Vectors[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"1234567890123456789012345678901234567890"
     "1234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

void PrintTo(const Md5Vector& v, std::ostream* os) {
  *os << '"' << v.input << '"';
}

class Md5VectorTest : public testing::TestWithParam<Md5Vector> {};

TEST_P(Md5VectorTest, WholeInput) {
  const std::string input = GetParam().input;
  Md5 md5;
  md5.Update(input.data(), input.size());
  EXPECT_EQ(md5.HexDigest(), GetParam().hex);
}

// Every split point, so that the carry of partial blocks between calls is exercised.
TEST_P(Md5VectorTest, EverySplit) {
  const std::string input = GetParam().input;
  for (size_t split = 0; split <= input.size(); ++split) {
    Md5 md5;
    md5.Update(input.data(), split);
    md5.Update(input.data() + split, input.size() - split);
    EXPECT_EQ(md5.HexDigest(), GetParam().hex) << "split at " << split;
  }
}

TEST_P(Md5VectorTest, ByteAtATime) {
  Md5 md5;
  for (const char byte : std::string(GetParam().input))
    md5.Update(&byte, 1);
  EXPECT_EQ(md5.HexDigest(), GetParam().hex);
}

TEST_P(Md5VectorTest, FromStream) {
  std::istringstream stream(GetParam().input);
  Md5 md5;
  md5.UpdateFromStream(stream);
  EXPECT_EQ(md5.HexDigest(), GetParam().hex);
}

INSTANTIATE_TEST_SUITE_P(Rfc1321, Md5VectorTest, testing::ValuesIn(kRfc1321Vectors));

// Lengths around the padding boundaries (55/56/64 bytes) and across many blocks, checked
// against digests computed independently (md5sum).
TEST(Md5Test, PaddingBoundaries) {
  struct Case {
    size_t length;
    const char* hex;
  };
  constexpr Case kCases[] = {
      {55, "ef1772b6dff9a122358552954ad0df65"},   {56, "3b0c8ac703f828b04c6c197006d17218"},
      {57, "652b906d60af96844ebd21b674f35e93"},   {63, "b06521f39153d618550606be297466d5"},
      {64, "014842d480b571495a4a0363793f7367"},   {65, "c743a45e0d2e6a95cb859adae0248435"},
      {1000, "cabe45dcc9ae5b66ba86600cca6b8ba8"},
  };
  for (const Case& c : kCases) {
    const std::string input(c.length, 'a');
    Md5 md5;
    md5.Update(input.data(), input.size());
    EXPECT_EQ(md5.HexDigest(), c.hex) << c.length << " bytes";
  }
}

TEST(Md5Test, NothingHashedIsTheEmptyDigest) {
  Md5 md5;
  EXPECT_EQ(md5.HexDigest(), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(Md5Test, DigestBytesMatchHex) {
  Md5 md5;
  md5.Update("abc", 3);
  const std::array<uint8_t, 16> expected = {0x90, 0x01, 0x50, 0x98, 0x3c, 0xd2, 0x4f, 0xb0,
                                            0xd6, 0x96, 0x3f, 0x7d, 0x28, 0xe1, 0x7f, 0x72};
  EXPECT_EQ(md5.Digest(), expected);
  EXPECT_EQ(md5.HexDigest(), "900150983cd24fb0d6963f7d28e17f72");
}

// A digest does not end the computation: an Update afterwards extends the same message.
TEST(Md5Test, UpdateAfterDigestContinuesTheMessage) {
  Md5 md5;
  md5.Update("a", 1);
  EXPECT_EQ(md5.HexDigest(), "0cc175b9c0f1b6a831c399e269772661");
  EXPECT_EQ(md5.HexDigest(), "0cc175b9c0f1b6a831c399e269772661");
  md5.Update("bc", 2);
  EXPECT_EQ(md5.HexDigest(), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(Md5Test, FailedStreamAddsNothing) {
  std::ifstream missing("no-such-file-for-md5-test", std::ios::binary);
  ASSERT_FALSE(missing);
  Md5 md5;
  md5.UpdateFromStream(missing);
  EXPECT_EQ(md5.HexDigest(), "d41d8cd98f00b204e9800998ecf8427e");
}

// A file larger than one 1024-byte read, not a multiple of it; the stream is closed after.
TEST(Md5Test, FileStreamIsHashedAndClosed) {
  // In the test's working directory, which belongs to the build tree.
  const std::string path = "md5_stream_test.bin";
  {
    std::ofstream out(path, std::ios::binary);
    const std::string block(1000, 'a');
    for (int i = 0; i < 3; ++i)
      out << block;
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in.is_open());
  Md5 md5;
  md5.UpdateFromStream(in);
  EXPECT_FALSE(in.is_open());

  const std::string whole(3000, 'a');
  Md5 reference;
  reference.Update(whole.data(), whole.size());
  EXPECT_EQ(md5.HexDigest(), reference.HexDigest());
  std::remove(path.c_str());
}

// A file with a non-ASCII name, opened through its UTF-8 path (as on Windows, where a narrow
// name would be read in the ANSI code page); once it is gone, its stream adds nothing.
TEST(Md5Test, FileWithNonAsciiNameIsHashedWhole) {
  ScopedTempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string path = dir.Append("pkg \xC3\xA9\xE4\xB8\xAD.exe");
  const std::filesystem::path fs_path(std::u8string(path.begin(), path.end()));
  // Larger than one read, and not a multiple of the block size.
  std::string content(200 * 1024 + 7, '\0');
  for (size_t i = 0; i < content.size(); ++i)
    content[i] = static_cast<char>(i * 31 + 7);
  std::ofstream(fs_path, std::ios::binary) << content;
  Md5 expected;
  expected.Update(content.data(), content.size());

  std::ifstream in(fs_path, std::ios::binary);
  Md5 md5;
  md5.UpdateFromStream(in);
  EXPECT_EQ(md5.HexDigest(), expected.HexDigest());

  std::filesystem::remove(fs_path);
  std::ifstream gone(fs_path, std::ios::binary);
  Md5 nothing;
  nothing.UpdateFromStream(gone);
  EXPECT_EQ(nothing.HexDigest(), "d41d8cd98f00b204e9800998ecf8427e");
}

// Whole blocks are hashed in place, also from an odd address; all 256 byte values occur.
TEST(Md5Test, UnalignedInputInPlace) {
  std::string storage(4096 + 1, '\0');
  for (size_t i = 0; i < storage.size(); ++i)
    storage[i] = static_cast<char>(i * 131 + 7);
  Md5 md5;
  md5.Update(storage.data() + 1, storage.size() - 1);
  EXPECT_EQ(md5.HexDigest(), "297d6c26b65fbe3c8880771afa9d1c34");
}

}  // namespace
