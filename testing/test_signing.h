#ifndef TESTING_TEST_SIGNING_H_
#define TESTING_TEST_SIGNING_H_

// Signing as the update service and the release team do it, for tests: ECDSA P-256 over SHA-256
// with the platform's crypto library (OpenSSL's libcrypto on POSIX, CNG on Windows).

#include <string>
#include <string_view>
#include <vector>

namespace quarn::test {

// A P-256 key pair made once with the openssl command-line tool, for tests only.
struct TestSigningKey {
  // The DER SubjectPublicKeyInfo in hex, as a build lists its update service keys.
  const char* public_key_hex;
  // The private scalar, 32 bytes in hex.
  const char* private_key_hex;
};

inline constexpr TestSigningKey kTestSigningKey = {
    "3059301306072a8648ce3d020106082a8648ce3d0301070342000476e3fa2c99b3c61683f88e2a1f3982ae7f"
    "715aadd13f6cc2a535236c7b2c818cb07409d534beb5a20b47655f864edbedaa89a250f9ceb25e4602dec963"
    "13eff4",
    "07d6ac07b9beafbdef5afe84d90a5cb01caa0bbb86f1ca0d618807510b320e2f"};
inline constexpr TestSigningKey kOtherTestSigningKey = {
    "3059301306072a8648ce3d020106082a8648ce3d030107034200042758086f47939b3fc1cc9804a2ce9d3e86"
    "36be0d89b7baf2382a6d0d155d96460b9e5f499110da5fb1f6c4cc457b56176aa73e15de1191804b8d9e2c49"
    "e46c54",
    "1afd4df764dd65ae82e84f76c7df6c9691500f8b4e3f750886dbc9d6c5039099"};

// The signature of `message`, r and s (32 bytes each) as 128 lower-case hex digits; empty
// when the crypto library failed.
std::string SignP256Sha256Hex(const TestSigningKey& key, std::string_view message);

// The SHA-256 of `data` as 64 lower-case hex digits; empty when the crypto library failed.
std::string Sha256Hex(std::string_view data);

// Hex of bytes (lower case) and back; the test support keeps its own, apart from the code
// under test.
std::string BytesToHex(const unsigned char* bytes, size_t size);
std::vector<unsigned char> HexToBytes(std::string_view hex);

}  // namespace quarn::test

#endif  // TESTING_TEST_SIGNING_H_
