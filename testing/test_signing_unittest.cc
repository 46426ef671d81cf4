#include "testing/test_signing.h"

#include "gtest/gtest.h"

namespace quarn::test {
namespace {

// Known answers of FIPS 180-2, for the digest the demo service and tests announce.
TEST(TestSigningTest, Sha256OfKnownTexts) {
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// ECDSA signatures are randomised: two signatures of one message differ, but both have the
// fixed size.
TEST(TestSigningTest, SignaturesAreFreshAndOfFixedSize) {
  const std::string first = SignP256Sha256Hex(kTestSigningKey, "m");
  const std::string second = SignP256Sha256Hex(kTestSigningKey, "m");
  EXPECT_EQ(first.size(), 128u);
  EXPECT_EQ(second.size(), 128u);
  EXPECT_NE(first, second);
}

}  // namespace
}  // namespace quarn::test
