/*
 * Writes each digest byte as two digits through the shared HexEncode.
 */
#include "base/crypto/sha256.h"

#include "common/Hex.h"

namespace base {

std::string Sha256ToHex(const Sha256Digest& digest) {
  return HexEncode(digest.data(), digest.size());
}

}  // namespace base
