/*
 * Checks the digest and the Base64 text against published test vectors, and the digest also with
 * its input cut into single bytes.
 */
#include "base/md5.h"

#include <string>

#include "gtest/gtest.h"

namespace {

// The 62-byte input has no room left in its block for padding and length, and the 80-byte one is
// longer than a block, so both need a second block.
TEST(Md5Test, DigestsOfRfc1321TestSuite) {
  struct Case {
    std::string input;
    const char* hex;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const Case& c : cases) {
    base::Md5 whole;
    whole.Update(c.input.data(), c.input.size());
    EXPECT_EQ(base::Md5ToHex(whole.Finish()), c.hex) << c.input;
    // Fed one byte at a time the digest is the same: block boundaries do not matter.
    base::Md5 pieces;
    for (char byte : c.input) {
      pieces.Update(&byte, 1);
    }
    EXPECT_EQ(base::Md5ToHex(pieces.Finish()), c.hex) << c.input;
  }
}

// Lengths 0 to 6 meet every remainder by three, and so no, two and one "=" at the end.
TEST(Md5Test, Base64OfRfc4648TestVectors) {
  struct Case {
    const char* input;
    const char* encoded;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(base::Base64Encode(c.input), c.encoded) << c.input;
  }
  // The explicit length keeps the final NUL, at which a plain literal would end.
  EXPECT_EQ(base::Base64Encode(std::string("\xFF\xFE\x00", 3)), "//4A");  // high bits, NUL
}

}  // namespace
