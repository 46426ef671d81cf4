/*
 * Asks RAND_bytes for the bytes in pieces, because its length parameter is an int; an empty span
 * succeeds without a call.
 */
#include "base/crypto/secure_random.h"

#include <openssl/err.h>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>

namespace base {

bool SecureRandomBytes(std::span<uint8_t> out) {
  while (!out.empty()) {
    const size_t piece = std::min<size_t>(out.size(), INT_MAX);
    if (RAND_bytes(out.data(), static_cast<int>(piece)) != 1) {
      // Keeps this failure out of the thread's error queue, where a later OpenSSL caller could
      // take it for its own.
      ERR_clear_error();
      return false;
    }
    out = out.subspan(piece);
  }
  return true;
}

}  // namespace base
