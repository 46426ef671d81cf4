/*
 * Checks the hash class against known digests, feeding each input once whole and once in small
 * pieces. Both ways go through one helper that runs the whole life of a hash object, from
 * construction to Finish().
 */
#include "base/crypto/sha256.h"

#include <algorithm>
#include <string>

#include "gtest/gtest.h"

namespace {

// Feeds `input` in steps of `piece` bytes, the last one cut to what is left. `piece` must not be
// zero, or the loop would not advance on a non-empty input.
std::string HexOf(const std::string& input, size_t piece) {
  base::Sha256 sha;
  for (size_t at = 0; at < input.size(); at += piece)
    EXPECT_TRUE(sha.Update(input.data() + at, std::min(piece, input.size() - at)));
  const std::optional<base::Sha256Digest> digest = sha.Finish();
  // The text for a failed hash matches no expected digest, so the comparison fails and shows it.
  return digest ? base::Sha256ToHex(*digest) : "(failed)";
}

TEST(Sha256Test, DigestsOfTheStandardsTestVectors) {
  const struct {
    std::string input;
    const char* hex;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      // NUL and high bytes (reference: sha256sum).
      {std::string("\0\xff", 2),
       "06eb7d6a69ee19e5fbdf749018d3d2abfa04bcbd1365db312eb86dc7169389b8"},
  };
  for (const auto& c : cases) {
    const std::string what = c.input.substr(0, 20) + " (" + std::to_string(c.input.size()) + ")";
    // A piece longer than the input gives a single Update(), and none at all for the empty input.
    // With 7 bytes, the tenth piece covers bytes 63 to 69 and so crosses the first block boundary.
    EXPECT_EQ(HexOf(c.input, c.input.size() + 1), c.hex) << what;
    // Pieces that do not fit the 64-byte blocks give the same digest.
    EXPECT_EQ(HexOf(c.input, 7), c.hex) << what;
  }
}

}  // namespace
