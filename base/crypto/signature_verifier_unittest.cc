/*
 * Runs the public verification function over one table of keys, messages and signatures, where two
 * entries are genuine and each of the others spoils one input. Some of the bad entries are stopped
 * by the form checks on sizes and the leading byte, while the rest reach the platform's library,
 * so both layers are exercised.
 */
#include "base/crypto/signature_verifier.h"

#include <cstdint>
#include <string>
#include <vector>

#include "common/Hex.h"
#include "gtest/gtest.h"

namespace {

// Made once with the openssl command-line tool (ecparam -name prime256v1 -genkey, dgst
// -sha256 -sign), so that both platform back ends are checked against a third party.
constexpr char kKeyA[] =
    "04c7c10621ad61d5a0c411020d147ac92af80052218865a54f1f1d8af0b834f4f0e7f09c786ecf618132935db86b"
    "c74a6e203299a8378d36b68ae9f91258d3ce49";
// Well-formed like key A, so the case that uses it gets past the form checks and must fail in the
// verification itself.
constexpr char kKeyB[] =
    "040fc05a3e1cec87aa89227854c981958aecf4cc7c643f46a3cbe0a8557e3f2a1bcdfde1defbbba548338d4dab73"
    "82685a59818c1907e6869d3c4215d4ff85c012";
// A std::string, so that a case can append to it; the signature covers these exact bytes, the
// newline included.
const std::string kMessage = "GET /api/v1/update?appKey=quarn\n{\"hasUpdate\":false}";
// kMessage and the empty message, signed with the private half of key A.
constexpr char kSignature[] =
    "92564721263bf5ff4d9b740f64d384f1bff29ce954e4b1e076446a966658ab8653047761f5acaac16adb32592c"
    "d0d836bb29a24aff08f07a1063144675ef80ed";
constexpr char kEmptyMessageSignature[] =
    "f1f5a7179942a33e74e1d997339d4414c2e27e2e18b8fec2618bff61e3651f6888757c458ee5bbc28e67d5ae9d"
    "232a7e7a6bbda9efec9ead3da4f509e7d45601";

// A constant that does not decode is reported here with its text, and the test goes on with
// whatever was decoded.
std::vector<uint8_t> Bytes(const std::string& hex) {
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(HexDecode(hex, &bytes)) << hex;
  return bytes;
}

// Works on its own copy and changes the lowest bit of one byte; at() throws if the index is out of
// range.
std::vector<uint8_t> Flipped(std::vector<uint8_t> bytes, size_t index) {
  bytes.at(index) ^= 0x01;
  return bytes;
}

std::vector<uint8_t> WithFirstByte(std::vector<uint8_t> bytes, uint8_t first) {
  bytes.at(0) = first;
  return bytes;
}

// In the signature, index 0 is the first byte of r and index 63 the last of s. In the key, index
// 64 is the last byte of Y: 0x49 becomes 0x48 while X stays, and the point leaves the curve. The
// 33-byte key is 0x04 and X alone. The key marked 0x02 keeps its 65 bytes, so only the check of
// the first byte can refuse it.
TEST(SignatureVerifierTest, AcceptsOnlyTheSignatureOfThatMessageUnderThatKey) {
  const std::vector<uint8_t> key_a = Bytes(kKeyA);
  const std::vector<uint8_t> signature = Bytes(kSignature);
  const struct {
    std::vector<uint8_t> key;
    std::string message;
    std::vector<uint8_t> signature;
    bool valid;
    const char* why;
  } cases[] = {
      {key_a, kMessage, signature, true, "the signed message"},
      {key_a, "", Bytes(kEmptyMessageSignature), true, "the empty message"},
      {key_a, kMessage + " ", signature, false, "one byte more"},
      {key_a, "GET /api/v1/update?appKey=quarm\n{\"hasUpdate\":false}", signature, false,
       "one byte changed"},
      {key_a, kMessage, Flipped(signature, 0), false, "r changed"},
      {key_a, kMessage, Flipped(signature, 63), false, "s changed"},
      {key_a, kMessage, std::vector<uint8_t>(64, 0x00), false, "r and s zero"},
      {key_a, kMessage, std::vector<uint8_t>(64, 0xFF), false, "r and s above the group order"},
      {key_a, kMessage, {signature.begin(), signature.end() - 1}, false, "63 bytes"},
      {key_a, kMessage, {}, false, "no signature"},
      {Bytes(kKeyB), kMessage, signature, false, "another key"},
      {Flipped(key_a, 64), kMessage, signature, false, "a point off the curve"},
      {{key_a.begin(), key_a.begin() + 33}, kMessage, signature, false, "a compressed-size key"},
      {WithFirstByte(key_a, 0x02), kMessage, signature, false, "not marked uncompressed"},
      {{}, kMessage, signature, false, "no key"},
  };
  for (const auto& c : cases) {
    // Names the case in a failure message, since the loop reports the same source line for all of
    // them.
    SCOPED_TRACE(c.why);
    EXPECT_EQ(base::VerifyEcdsaP256Sha256(c.key, c.message, c.signature), c.valid);
  }
}

}  // namespace
