/*
 * Turns away keys and signatures of the wrong form, so that the platform code can read fixed
 * offsets without checking sizes again.
 */
#include "base/crypto/signature_verifier.h"

#include "base/crypto/signature_verifier_platform.h"

namespace base {

bool VerifyEcdsaP256Sha256(std::span<const uint8_t> public_key,
                           std::string_view message,
                           std::span<const uint8_t> signature) {
  // The size is compared first, so an empty key never has its first byte read.
  if (public_key.size() != kP256PublicKeySize || public_key[0] != 0x04 ||
      signature.size() != kP256SignatureSize) {
    return false;
  }
  return VerifyWellFormedEcdsaP256Sha256(public_key, message, signature);
}

}  // namespace base
