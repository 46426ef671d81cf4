/*
 * Checks the parsing half of the signed answers with tables of accepted and refused inputs: key
 * lists, the signature line among response headers, and the request target of a URL. Each table
 * row carries a `why` text that SCOPED_TRACE prints when the row fails. The keys come from the
 * shared test signing keys, but no signature is verified here, so the header cases can use made-up
 * digits.
 */
#include "chrome/installer/quarn_updater/update_signature.h"

#include <string>
#include <vector>

#include "common/Hex.h"
#include "gtest/gtest.h"
#include "testing/test_signing.h"

namespace {

using quarn::test::kOtherTestSigningKey;
using quarn::test::kTestSigningKey;

// Each key is 182 hex digits, 52 for the fixed prefix and 130 for the point. The cases below cut
// at these offsets: substr(52) is the point, substr(54) the point without its leading 04 byte, and
// substr(0, 180) drops the last byte.
const std::string kKey = kTestSigningKey.public_key_hex;
const std::string kOtherKey = kOtherTestSigningKey.public_key_hex;

// The point is the last 65 bytes of the SubjectPublicKeyInfo.
std::vector<uint8_t> PointOf(const std::string& spki_hex) {
  std::vector<uint8_t> point;
  // 65 bytes are 130 digits, counted from the end so that the expected point does not depend on
  // the prefix the parser checks.
  EXPECT_TRUE(HexDecode(spki_hex.substr(spki_hex.size() - 130), &point));
  return point;
}

TEST(UpdateSignatureTest, ParsesKeyLists) {
  const struct {
    std::string text;
    std::vector<std::string> ids;  // empty with `error`: refused
    bool error;
    const char* why;
  } cases[] = {
      {"", {}, false, "no keys"},
      {"k1=" + kKey, {"k1"}, false, "one key"},
      {"old.2024=" + kOtherKey + ";new_2025-A=" + kKey,
       {"old.2024", "new_2025-A"},
       false,
       "rotation: two keys"},
      {"K=3059301306072A8648CE3D020106082A8648CE3D03010703420004" + kKey.substr(54),
       {"K"},
       false,
       "upper-case hex"},
      {"k1=" + kKey + ";k1=" + kOtherKey, {}, true, "an id twice"},
      {"=" + kKey, {}, true, "no id"},
      {"k 1=" + kKey, {}, true, "a blank in the id"},
      {std::string(33, 'k') + "=" + kKey, {}, true, "an id of 33 characters"},
      {kKey, {}, true, "no id and no ="},
      {"k1=" + kKey.substr(0, 180), {}, true, "a byte short"},
      {"k1=" + kKey + "00", {}, true, "a byte more"},
      {"k1=" + kKey.substr(0, 181) + "g", {}, true, "not hex"},
      // The same point under the OID of P-384: another curve.
      {"k1=3059301306072a8648ce3d020106052b81040022034200" + kKey.substr(52),
       {},
       true,
       "not a P-256 key"},
      {"k1=" + kKey + ";;k2=" + kOtherKey, {}, true, "an empty entry"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // The leftover entry proves that the parser empties the list itself, for the empty text as
    // well as for refused ones; otherwise "stale" would show up among the ids.
    UpdateServiceKeys keys = {{"stale", {}}};
    std::string error;
    EXPECT_EQ(ParseUpdateServiceKeys(c.text, &keys, &error), !c.error);
    EXPECT_EQ(error.empty(), !c.error) << error;
    std::vector<std::string> ids;
    for (const UpdateServiceKey& key : keys)
      ids.push_back(key.id);
    // For a refused list this also shows that keys read before the bad entry are dropped: in "an
    // id twice" the first k1 had already been added.
    EXPECT_EQ(ids, c.ids);
  }
  UpdateServiceKeys keys;
  std::string error;
  // ASSERT rather than EXPECT, as a failed parse leaves `keys` empty and the indexing below would
  // run past its end. The two different keys show that each id keeps its own point and that the
  // list order is kept.
  ASSERT_TRUE(ParseUpdateServiceKeys("a=" + kOtherKey + ";b=" + kKey, &keys, &error));
  EXPECT_EQ(keys[0].point, PointOf(kOtherKey));
  EXPECT_EQ(keys[1].point, PointOf(kKey));
}

TEST(UpdateSignatureTest, FindsTheSignatureOfTheLastResponse) {
  // 128 digits "a" decode to 64 bytes of 0xAA, the value compared at the end of the loop.
  const std::string sig(128, 'a');
  const std::string ok = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
  const struct {
    std::string header_lines;
    SignatureHeaderState state;
    const char* why;
  } cases[] = {
      {ok + "Quarn-Update-Signature: k1:" + sig + "\r\n\r\n", SignatureHeaderState::kFound,
       "one header"},
      {ok + "quarn-update-SIGNATURE:k1:" + sig + "\r\n\r\n", SignatureHeaderState::kFound,
       "the name in any case, no blank"},
      {ok + "Quarn-Update-Signature: \t k1:" + sig + " \t\r\n\r\n", SignatureHeaderState::kFound,
       "blanks around the value"},
      {"HTTP/1.1 302 Found\r\nLocation: /x\r\n\r\n" + ok + "Quarn-Update-Signature: k1:" + sig +
           "\r\n\r\n",
       SignatureHeaderState::kFound, "after a redirect"},
      {ok + "\r\n", SignatureHeaderState::kMissing, "none"},
      {"HTTP/1.1 302 Found\r\nQuarn-Update-Signature: k1:" + sig + "\r\n\r\n" + ok + "\r\n",
       SignatureHeaderState::kMissing, "only on the redirect"},
      {ok + "X-Quarn-Update-Signature: k1:" + sig + "\r\n\r\n", SignatureHeaderState::kMissing,
       "another name"},
      {ok + "Quarn-Update-Signature: k1:" + sig + "\r\nQuarn-Update-Signature: k1:" + sig +
           "\r\n\r\n",
       SignatureHeaderState::kRepeated, "twice"},
      {ok + "Quarn-Update-Signature: k1:" + sig.substr(1) + "\r\n\r\n",
       SignatureHeaderState::kMalformed, "127 digits"},
      {ok + "Quarn-Update-Signature: k1:" + sig + "aa\r\n\r\n", SignatureHeaderState::kMalformed,
       "65 bytes"},
      {ok + "Quarn-Update-Signature: k1:" + sig.substr(2) + "zz\r\n\r\n",
       SignatureHeaderState::kMalformed, "not hex"},
      {ok + "Quarn-Update-Signature: " + sig + "\r\n\r\n", SignatureHeaderState::kMalformed,
       "no key id"},
      {ok + "Quarn-Update-Signature: k/1:" + sig + "\r\n\r\n", SignatureHeaderState::kMalformed,
       "a bad key id"},
      {ok + "Quarn-Update-Signature: k1 " + sig + "\r\n\r\n", SignatureHeaderState::kMalformed,
       "no colon"},
      {ok + "Quarn-Update-Signature:\r\n\r\n", SignatureHeaderState::kMalformed, "empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    AnswerSignature signature;
    std::string value;
    EXPECT_EQ(FindAnswerSignature(c.header_lines, &signature, &value), c.state);
    // The parsed fields are compared for kFound alone; in the other states they need not hold
    // anything meaningful.
    if (c.state == SignatureHeaderState::kFound) {
      EXPECT_EQ(signature.key_id, "k1");
      EXPECT_EQ(signature.signature, std::vector<uint8_t>(64, 0xAA));
    }
  }
}

TEST(UpdateSignatureTest, RequestTargetIsPathAndQuery) {
  // The "%20" must come back undecoded, because the signature covers the target as it was sent.
  EXPECT_EQ(RequestTargetOf("http://127.0.0.1:8080/api/v1/update?a=1&b=%20"),
            "/api/v1/update?a=1&b=%20");
  // The second "://" sits in the query and must not be taken for the end of the scheme.
  EXPECT_EQ(RequestTargetOf("https://h.example/api/v1/update?x=http://y/z"),
            "/api/v1/update?x=http://y/z");
  EXPECT_EQ(RequestTargetOf("http://h.example?a=1"), "/?a=1");
  EXPECT_EQ(RequestTargetOf("http://h.example"), "/");
}

}  // namespace
