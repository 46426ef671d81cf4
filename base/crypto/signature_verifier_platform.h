#ifndef BASE_CRYPTO_SIGNATURE_VERIFIER_PLATFORM_H_
#define BASE_CRYPTO_SIGNATURE_VERIFIER_PLATFORM_H_

// The platform's half of base/signature_verifier.h (signature_verifier_posix.cc,
// signature_verifier_win.cc).

#include <cstdint>
#include <span>
#include <string_view>

#include "base/crypto/signature_verifier.h"

namespace base {

// VerifyEcdsaP256Sha256 for a key and a signature whose sizes and point form are already
// checked.
bool VerifyWellFormedEcdsaP256Sha256(std::span<const uint8_t> public_key,
                                     std::string_view message,
                                     std::span<const uint8_t> signature);

}  // namespace base

#endif  // BASE_CRYPTO_SIGNATURE_VERIFIER_PLATFORM_H_
