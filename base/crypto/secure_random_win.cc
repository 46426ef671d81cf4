/*
 * Asks BCryptGenRandom for the bytes in pieces of at most 1 GiB, which fit its ULONG length; an
 * empty span succeeds without a call.
 */
#include "base/crypto/secure_random.h"

// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include <algorithm>

namespace base {

bool SecureRandomBytes(std::span<uint8_t> out) {
  while (!out.empty()) {
    const size_t piece = std::min<size_t>(out.size(), 1u << 30);
    // The null provider handle is what BCRYPT_USE_SYSTEM_PREFERRED_RNG requires; a negative
    // NTSTATUS is an error.
    if (BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(piece),
                        BCRYPT_USE_SYSTEM_PREFERRED_RNG) < 0) {
      return false;
    }
    out = out.subspan(piece);
  }
  return true;
}

}  // namespace base
