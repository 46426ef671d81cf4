#include "common/Base64.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>

#include "common/Md5.h"

namespace {

struct Base64Case {
  const char* input;
  size_t length;  // 0: the input is taken as zero-terminated
  const char* expected;
};

constexpr Base64Case kCases[] = {
    // RFC 4648, section 10, with explicit lengths.
    {"", 0, ""},
    {"f", 1, "Zg=="},
    {"fo", 2, "Zm8="},
    {"foo", 3, "Zm9v"},
    {"foob", 4, "Zm9vYg=="},
    {"fooba", 5, "Zm9vYmE="},
    {"foobar", 6, "Zm9vYmFy"},
    // Length 0 means zero-terminated text.
    {"foobar", 0, "Zm9vYmFy"},
    // An explicit length reaches past a NUL and stops before the end of the text.
    {"a\0b", 3, "YQBi"},
    {"foobar", 4, "Zm9vYg=="},
    // The top of the alphabet: 62 is "+", 63 is "/".
    {"\xfb\xff\xbf", 3, "+/+/"},
    {"\xff\xff\xff", 3, "////"},
    {"\x00\x00\x00", 3, "AAAA"},
    // High bits and a NUL at the end.
    {"\xff\xfe\x00", 3, "//4A"},
};

void PrintTo(const Base64Case& c, std::ostream* os) {
  *os << '"' << c.expected << '"';
}

class Base64Test : public testing::TestWithParam<Base64Case> {};

TEST_P(Base64Test, Encodes) {
  const Base64Case& c = GetParam();
  char output[128];
  std::memset(output, 'X', sizeof(output));
  const size_t written = Base64Encode(output, c.input, c.length);
  EXPECT_EQ(written, std::strlen(c.expected));
  EXPECT_STREQ(output, c.expected);  // also checks the terminating zero
  EXPECT_EQ(output[written + 1], 'X') << "wrote past the terminating zero";
  // The text form says the same; it has no zero-terminated reading of its input.
  const size_t length = c.length == 0 ? std::strlen(c.input) : c.length;
  EXPECT_EQ(Base64Encode(std::string_view(c.input, length)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Rfc4648, Base64Test, testing::ValuesIn(kCases));

// The two forms the download check compares against: Base64 of the 16-byte digest and
// Base64 of its 32-character hexadecimal text.
TEST(Base64DigestTest, DigestForms) {
  for (const char* text : {"", "abc", "message digest"}) {
    Md5 md5;
    md5.Update(text, std::strlen(text));

    char raw[128] = {};
    const auto digest = md5.Digest();
    EXPECT_EQ(Base64Encode(raw, digest.data(), digest.size()), 24u);
    EXPECT_EQ(std::string(raw).substr(22), "==");

    char hex[128] = {};
    const std::string hex_digest = md5.HexDigest();
    EXPECT_EQ(Base64Encode(hex, hex_digest.c_str(), 0), 44u);
    EXPECT_EQ(hex[43], '=');
    EXPECT_NE(hex[42], '=');
  }
  Md5 empty;
  char raw[128] = {};
  const auto digest = empty.Digest();
  Base64Encode(raw, digest.data(), digest.size());
  EXPECT_STREQ(raw, "1B2M2Y8AsgTpgAmY7PhCfg==");
}

}  // namespace
