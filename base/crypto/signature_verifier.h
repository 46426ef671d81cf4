#ifndef BASE_CRYPTO_SIGNATURE_VERIFIER_H_
#define BASE_CRYPTO_SIGNATURE_VERIFIER_H_

// Checks signatures made with ECDSA over the NIST curve P-256 and SHA-256, with the
// platform's crypto library (OpenSSL's libcrypto on POSIX, CNG on Windows).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace base {

// A public key as its uncompressed point: 0x04, then X and Y, 32 big-endian bytes each.
inline constexpr size_t kP256PublicKeySize = 65;
// A signature as r and s, 32 big-endian bytes each (not DER).
inline constexpr size_t kP256SignatureSize = 64;

// True only when `signature` is a valid ECDSA P-256 signature over the SHA-256 of `message`
// under `public_key`. A key of another form or not on the curve, and a signature of another
// size, verify nothing.
bool VerifyEcdsaP256Sha256(std::span<const uint8_t> public_key,
                           std::string_view message,
                           std::span<const uint8_t> signature);

}  // namespace base

#endif  // BASE_CRYPTO_SIGNATURE_VERIFIER_H_
