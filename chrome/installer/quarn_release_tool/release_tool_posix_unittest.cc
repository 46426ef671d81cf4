// The real executable: its key files, and its exit code and silence on every bad input.

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/planted_file_posix.h"
#include "testing/process_runner.h"
#include "testing/temp_dir_test.h"

namespace {

using quarn::test::Planted;
using quarn::test::ProcessOptions;
using quarn::test::ProcessResult;

// A throw-away private key of `algorithm` ("RSA", "ED25519", "EC") as PKCS#8 PEM; for "EC"
// `curve` names the curve; with a `passphrase`, encrypted. Empty when libcrypto failed.
std::string ThrowAwayKeyPem(const char* algorithm,
                            const char* curve = nullptr,
                            const std::string& passphrase = "") {
  std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> key(nullptr, EVP_PKEY_free);
  if (std::string(algorithm) == "RSA")
    key.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{2048}));
  else if (curve)
    key.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, algorithm, curve));
  else
    key.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, algorithm));
  std::unique_ptr<BIO, void (*)(BIO*)> bio(BIO_new(BIO_s_mem()), BIO_free_all);
  if (!key || !bio)
    return {};
  if (passphrase.empty() ? PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0,
                                                    nullptr, nullptr) != 1
                         : PEM_write_bio_PKCS8PrivateKey(
                               bio.get(), key.get(), EVP_aes_128_cbc(), passphrase.data(),
                               static_cast<int>(passphrase.size()), nullptr, nullptr) != 1) {
    return {};
  }
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  return size > 0 ? std::string(data, static_cast<size_t>(size)) : std::string();
}

class ReleaseToolExecutableTest : public quarn::test::TempDirTest {
 protected:
  static ProcessResult Run(const std::vector<std::string>& args) {
    ProcessOptions options;
    options.argv = {QUARN_RELEASE_TOOL_EXE};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.timeout = std::chrono::seconds(30);
    return quarn::test::RunProcess(options);
  }

  // The names in the test's directory, sorted: what a refused command must leave alone.
  std::vector<std::string> Listing() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(temp_.path()))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  mode_t ModeOf(const std::string& relative) const {
    struct stat info;
    EXPECT_EQ(lstat(Path(relative).c_str(), &info), 0) << relative;
    return info.st_mode & 07777;
  }
};

TEST_F(ReleaseToolExecutableTest, KeygenMakesAnOwnerOnlyKeyFileAndNeverReplacesOne) {
  // Even under a permissive umask.
  const mode_t old_umask = umask(0);
  const ProcessResult made = Run({"keygen", Path("release.pem")});
  umask(old_umask);
  ASSERT_EQ(made.exit_code, 0) << made.standard_error;
  EXPECT_EQ(ModeOf("release.pem"), 0600u);
  const std::string key = ReadFile("release.pem");
  EXPECT_EQ(made.standard_output.find("PRIVATE"), std::string::npos);

  const ProcessResult public_key = Run({"public-key", Path("release.pem")});
  EXPECT_EQ(public_key.exit_code, 0) << public_key.standard_error;
  EXPECT_EQ(public_key.standard_output, made.standard_output);

  WriteFile("precious", "not a key");
  ASSERT_TRUE(quarn::test::Plant(Planted::kSymbolicLink, Path("link"), Path("precious")));
  ASSERT_TRUE(quarn::test::Plant(Planted::kSymbolicLink, Path("dangling"), Path("nowhere")));
  ASSERT_TRUE(quarn::test::Plant(Planted::kFifo, Path("fifo"), ""));
  const std::vector<std::string> before = Listing();
  const struct {
    const char* name;
    const char* message;
  } cases[] = {
      {"release.pem", "already exists"},
      {"precious", "already exists"},
      {"link", "is a symbolic link"},
      // Following it would create "nowhere".
      {"dangling", "is a symbolic link"},
      {"fifo", "already exists"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessResult refused = Run({"keygen", Path(c.name)});
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_EQ(refused.standard_output, "");
    EXPECT_NE(refused.standard_error.find(c.message), std::string::npos) << refused.standard_error;
  }
  EXPECT_EQ(Listing(), before);
  EXPECT_EQ(ReadFile("release.pem"), key);
  EXPECT_EQ(ReadFile("precious"), "not a key");
}

TEST_F(ReleaseToolExecutableTest, BadInputExitsWith2AndWritesNothing) {
  ASSERT_EQ(Run({"keygen", Path("key.pem")}).exit_code, 0);
  const std::string rsa = ThrowAwayKeyPem("RSA");
  const std::string ed25519 = ThrowAwayKeyPem("ED25519");
  const std::string p384 = ThrowAwayKeyPem("EC", "P-384");
  // Refused without asking for the passphrase.
  const std::string encrypted = ThrowAwayKeyPem("EC", "P-256", "passphrase");
  ASSERT_FALSE(rsa.empty() || ed25519.empty() || p384.empty() || encrypted.empty());
  WriteFile("encrypted.pem", encrypted);
  WriteFile("rsa.pem", rsa);
  WriteFile("ed25519.pem", ed25519);
  WriteFile("p384.pem", p384);
  WriteFile("garbage.pem", "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n");
  WriteFile("empty", "");
  WriteFile("package", "installer");
  WriteFile("body.json", "{}");
  ASSERT_TRUE(quarn::test::Plant(Planted::kSymbolicLink, Path("key_link.pem"), Path("key.pem")));
  ASSERT_EQ(mkdir(Path("dir").c_str(), 0700), 0);

  const std::string key = Path("key.pem");
  const std::string package = Path("package");
  const std::string body = Path("body.json");
  // sign-release with every flag, then `extra` before the package.
  const auto release = [&](std::vector<std::string> extra, const std::string& with_key,
                           const std::string& file) {
    std::vector<std::string> args = {"sign-release", "--key",      with_key,    "--key-id", "r1",
                                     "--app-key",    "quarn_demo", "--version", "101.0.0"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(file);
    return args;
  };
  const auto answer = [&](const std::string& key_id, const std::string& target,
                          const std::string& with_key, const std::string& file) {
    return std::vector<std::string>{"sign-answer", "--key",    with_key, "--key-id",
                                    key_id,        "--target", target,   file};
  };
  const struct {
    std::vector<std::string> args;
    const char* message;  // part of the error line
    const char* why;
  } cases[] = {
      {{}, "usage:", "no arguments"},
      {{"frobnicate"}, "unknown command", "an unknown command"},
      {{"keygen"}, "needs PRIVATE_KEY_FILE", "keygen without a file"},
      {{"keygen", Path("a"), Path("b")}, "takes one", "keygen with two files"},
      {{"keygen", Path("missing/key.pem")}, "No such file", "keygen into a missing directory"},
      {{"keygen", "--force", Path("new.pem")}, "has no option --force", "an unknown option"},
      {{"public-key", Path("missing.pem")}, "No such file", "a missing key file"},
      {{"public-key", Path("rsa.pem")}, "not an ECDSA P-256 key", "an RSA key"},
      {{"public-key", Path("ed25519.pem")}, "not an ECDSA P-256 key", "an Ed25519 key"},
      {{"public-key", Path("p384.pem")}, "not an ECDSA P-256 key", "a P-384 key"},
      {{"public-key", Path("encrypted.pem")}, "no unencrypted private key", "an encrypted key"},
      {{"public-key", Path("garbage.pem")}, "no unencrypted private key", "garbage"},
      {{"public-key", Path("empty")}, "no unencrypted private key", "an empty file"},
      {{"public-key", Path("key_link.pem")}, "symbolic link", "a key file through a link"},
      {{"public-key", Path("dir")}, "not a regular file", "a directory as key file"},
      {release({}, Path("rsa.pem"), package), "not an ECDSA P-256 key", "release: an RSA key"},
      {release({}, Path("garbage.pem"), package), "no unencrypted", "release: a garbage key"},
      {release({}, key, Path("missing")), "No such file", "release: a missing package"},
      {release({}, key, Path("empty")), "the size is 0", "release: an empty package"},
      {release({}, key, Path("dir")), "not a regular file", "release: a directory"},
      {release({"--key-id", "r2"}, key, package), "--key-id is given twice", "a repeated flag"},
      {release({"--rollback=yes"}, key, package), "--rollback takes no value",
       "a switch with a value"},
      {release({"--rollback", "--rollback"}, key, package), "twice", "a repeated switch"},
      {release({}, key, ""), "No such file", "release: an empty package name"},
      {{"sign-release", "--key", key, "--key-id", "r1", "--app-key", "a", package},
       "needs --version",
       "release: no version"},
      {{"sign-release", "--key-id", "r1", "--app-key", "a", "--version", "1", package},
       "needs --key",
       "release: no key"},
      {{"sign-release", "--key", key, "--key-id", "r1", "--app-key", "a", "--version"},
       "--version needs a value",
       "release: a flag without its value"},
      {{"sign-release", "--key", key, "--key-id", "bad id", "--app-key", "a", "--version", "1",
        package},
       "key id",
       "release: a blank in the key id"},
      {{"sign-release", "--key", key, "--key-id", std::string(33, 'k'), "--app-key", "a",
        "--version", "1", package},
       "key id",
       "release: a key id of 33 characters"},
      {{"sign-release", "--key", key, "--key-id", "r1", "--app-key", "a\nrollback:true",
        "--version", "1", package},
       "app key",
       "release: a line break in the app key"},
      {{"sign-release", "--key", key, "--key-id", "r1", "--app-key", "a", "--version=", package},
       "version",
       "release: an empty version"},
      {answer("bad:id", "/u", key, body), "key id", "answer: a colon in the key id"},
      {answer("a1", "u?x=1", key, body), "not a request target", "answer: no leading slash"},
      {answer("a1", "/u x", key, body), "not a request target", "answer: a blank"},
      {answer("a1", "", key, body), "not a request target", "answer: an empty target"},
      {answer("a1", "/u", Path("ed25519.pem"), body), "not an ECDSA", "answer: Ed25519 key"},
      {answer("a1", "/u", key, Path("missing")), "No such file", "answer: a missing body"},
      {{"sign-answer", "--key", key, "--key-id", "a1", body},
       "needs --target",
       "answer: no target"},
  };
  const std::vector<std::string> before = Listing();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const ProcessResult result = Run(c.args);
    ASSERT_TRUE(result.started);
    EXPECT_EQ(result.exit_code, 2) << result.standard_error;
    EXPECT_EQ(result.standard_output, "");
    EXPECT_NE(result.standard_error.find(c.message), std::string::npos) << result.standard_error;
    EXPECT_EQ(Listing(), before);
  }
}

}  // namespace
