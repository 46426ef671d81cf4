#ifndef BASE_CRYPTO_SHA256_H_
#define BASE_CRYPTO_SHA256_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace base {

using Sha256Digest = std::array<uint8_t, 32>;

// SHA-256 (FIPS 180-4) over bytes fed in any number of pieces, computed by the platform's
// crypto library: OpenSSL's libcrypto (EVP) on POSIX, CNG (bcrypt) on Windows. A failure of
// the library is sticky: Finish() then gives nothing, never a wrong digest.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  // False once the library has failed.
  bool Update(const void* bytes, size_t count);
  // The digest of everything fed so far; nothing when the library failed on the way. Ends
  // the computation: call once.
  std::optional<Sha256Digest> Finish();

 private:
  struct State;                   // the library's hash object, per platform
  std::unique_ptr<State> state_;  // null once the library has failed
};

// 64 lower-case hexadecimal digits.
std::string Sha256ToHex(const Sha256Digest& digest);

}  // namespace base

#endif  // BASE_CRYPTO_SHA256_H_
