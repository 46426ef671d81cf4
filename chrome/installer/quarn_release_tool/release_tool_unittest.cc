#include "chrome/installer/quarn_release_tool/release_tool.h"

#include <sstream>
#include <string>
#include <vector>

#include "base/crypto/signature_verifier.h"
#include "chrome/installer/quarn_updater/release_statement.h"
#include "chrome/installer/quarn_updater/update_signature.h"
#include "common/Hex.h"
#include "gtest/gtest.h"
#include "nlohmann/json.hpp"
#include "testing/temp_dir_test.h"
#include "testing/test_signing.h"

namespace {

// What every DER SubjectPublicKeyInfo of a P-256 key starts with, in hex: 26 bytes.
constexpr size_t kSpkiPrefixHexLength = 2 * 26;

struct ToolRun {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// The uncompressed point of a public key as the tool prints it (without the line end).
std::vector<uint8_t> PointOf(const std::string& spki_hex) {
  std::vector<uint8_t> point;
  EXPECT_TRUE(HexDecode(spki_hex.substr(kSpkiPrefixHexLength), &point)) << spki_hex;
  EXPECT_EQ(point.size(), base::kP256PublicKeySize);
  return point;
}

std::vector<uint8_t> SignatureOf(const std::string& value, const std::string& key_id) {
  AnswerSignature signature;
  EXPECT_TRUE(ParseSignatureValue(value, &signature)) << value;
  EXPECT_EQ(signature.key_id, key_id);
  return signature.signature;
}

class ReleaseToolTest : public quarn::test::TempDirTest {
 protected:
  static ToolRun Run(const std::vector<std::string>& args) {
    std::ostringstream out;
    std::ostringstream err;
    ToolRun run;
    run.exit_code = RunReleaseTool(args, out, err);
    run.out = out.str();
    run.err = err.str();
    return run;
  }

  // Makes a key with keygen; its public key hex, without the line end.
  std::string MakeKey(const std::string& name) {
    const ToolRun run = Run({"keygen", Path(name)});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_FALSE(run.out.empty());
    return run.out.empty() ? std::string() : run.out.substr(0, run.out.size() - 1);
  }
};

TEST_F(ReleaseToolTest, KeygenAndPublicKeyPrintTheSamePublicKey) {
  const ToolRun keygen = Run({"keygen", Path("release.pem")});
  ASSERT_EQ(keygen.exit_code, 0) << keygen.err;
  // One line: the DER SubjectPublicKeyInfo in lower-case hex, which a build's list takes.
  ASSERT_EQ(keygen.out.size(), 182u + 1) << keygen.out;
  EXPECT_EQ(keygen.out.back(), '\n');
  const std::string hex = keygen.out.substr(0, 182);
  EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos) << hex;
  UpdateServiceKeys keys;
  std::string error;
  ASSERT_TRUE(ParseUpdateServiceKeys("demo-release-1=" + hex, &keys, &error)) << error;

  const std::string pem = ReadFile("release.pem");
  EXPECT_EQ(pem.rfind("-----BEGIN PRIVATE KEY-----\n", 0), 0u) << "PKCS#8 PEM expected";
  EXPECT_EQ(keygen.out.find("PRIVATE"), std::string::npos);

  const ToolRun public_key = Run({"public-key", Path("release.pem")});
  EXPECT_EQ(public_key.exit_code, 0) << public_key.err;
  EXPECT_EQ(public_key.out, keygen.out);
  EXPECT_EQ(public_key.err, "");

  // Every keygen makes a key of its own.
  EXPECT_NE(MakeKey("other.pem"), hex);
}

TEST_F(ReleaseToolTest, SignReleaseSignsTheStatementOfThePackage) {
  const std::string public_key = MakeKey("release.pem");
  // Bytes of every value, a NUL and a line end among them: the digest covers them all.
  std::string package = "#!/bin/sh\necho installer\n";
  package += std::string("\0\xff\r\n", 4);
  WriteFile("package.bin", package);

  for (const bool rollback : {false, true}) {
    SCOPED_TRACE(rollback ? "rollback" : "no rollback");
    std::vector<std::string> args = {"sign-release", "--key",          Path("release.pem"),
                                     "--key-id",     "demo-release-1", "--app-key",
                                     "quarn_demo",   "--version",      "101.0.0"};
    if (rollback)
      args.push_back("--rollback");
    args.push_back(Path("package.bin"));
    const ToolRun run = Run(args);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // One JSON object on one line.
    ASSERT_FALSE(run.out.empty());
    EXPECT_EQ(run.out.find('\n'), run.out.size() - 1);
    nlohmann::json members = nlohmann::json::parse(run.out, nullptr, false);
    ASSERT_TRUE(members.is_object()) << run.out;
    EXPECT_EQ(members.size(), 3u) << run.out;
    ASSERT_TRUE(members["fileSha256"].is_string());
    ASSERT_TRUE(members["fileSize"].is_number_unsigned());
    ASSERT_TRUE(members[kReleaseSignatureMember].is_string());
    EXPECT_EQ(members["fileSha256"], quarn::test::Sha256Hex(package));
    EXPECT_EQ(members["fileSize"].get<uint64_t>(), package.size());

    ReleaseFacts facts;
    facts.app_key = "quarn_demo";
    facts.target_version = "101.0.0";
    facts.file_sha256 = quarn::test::Sha256Hex(package);
    facts.file_size = package.size();
    facts.rollback = rollback;
    const std::vector<uint8_t> signature =
        SignatureOf(members[kReleaseSignatureMember].get<std::string>(), "demo-release-1");
    EXPECT_TRUE(
        base::VerifyEcdsaP256Sha256(PointOf(public_key), ReleaseStatement(facts), signature));
    // The rollback flag is part of what is signed.
    facts.rollback = !rollback;
    EXPECT_FALSE(
        base::VerifyEcdsaP256Sha256(PointOf(public_key), ReleaseStatement(facts), signature));
  }
}

TEST_F(ReleaseToolTest, SignAnswerSignsTheTargetAndTheBody) {
  const std::string public_key = MakeKey("answer.pem");
  const std::string body = "{\"hasUpdate\":true,\"targetVersionCode\":\"101.0.0\"}\n";
  WriteFile("body.json", body);
  const std::string target = "/api/v1/update?appKey=quarn_demo&versionCode=100";

  // Options also take their value after '='.
  const ToolRun run = Run({"sign-answer", "--key=" + Path("answer.pem"), "--key-id",
                           "demo-answer-1", "--target", target, Path("body.json")});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  ASSERT_EQ(run.out.size(), std::string("demo-answer-1:").size() + 128 + 1) << run.out;
  EXPECT_EQ(run.out.back(), '\n');
  const std::vector<uint8_t> signature =
      SignatureOf(run.out.substr(0, run.out.size() - 1), "demo-answer-1");
  EXPECT_TRUE(base::VerifyEcdsaP256Sha256(PointOf(public_key), SignedAnswerMessage(target, body),
                                          signature));
  EXPECT_FALSE(base::VerifyEcdsaP256Sha256(PointOf(public_key),
                                           SignedAnswerMessage("/api/v1/update", body), signature));
}

TEST_F(ReleaseToolTest, HelpPrintsTheUsage) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--help"}, {"-h"}, {"help"}, {"sign-release", "--help"}}) {
    SCOPED_TRACE(args.back());
    const ToolRun run = Run(args);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, kReleaseToolUsage);
    EXPECT_EQ(run.err, "");
  }
  const ToolRun none = Run({});
  EXPECT_EQ(none.exit_code, 2);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, kReleaseToolUsage);
}

}  // namespace
