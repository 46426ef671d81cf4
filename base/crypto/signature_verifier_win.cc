/*
 * Verifies a signature with CNG: the point is repacked as a public key blob and imported, the
 * message is hashed with this library's own SHA-256 class, and the digest is checked against the
 * signature. Small scoped classes release the CNG handles on every return path. The caller must
 * have checked the sizes, because the key is copied from fixed offsets.
 */
#include "base/crypto/signature_verifier_platform.h"

// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "base/crypto/sha256.h"

namespace base {

namespace {

// Success and informational NTSTATUS values are zero or positive; warnings and errors are
// negative.
bool Succeeded(NTSTATUS status) {
  return status >= 0;
}

class ScopedAlgorithm {
 public:
  explicit ScopedAlgorithm(const wchar_t* name) {
    // A failed open leaves the handle null, which callers test through get() and the destructor
    // skips.
    if (!Succeeded(BCryptOpenAlgorithmProvider(&handle_, name, nullptr, 0)))
      handle_ = nullptr;
  }
  ~ScopedAlgorithm() {
    if (handle_)
      BCryptCloseAlgorithmProvider(handle_, 0);
  }
  ScopedAlgorithm(const ScopedAlgorithm&) = delete;
  ScopedAlgorithm& operator=(const ScopedAlgorithm&) = delete;
  BCRYPT_ALG_HANDLE get() const { return handle_; }

 private:
  BCRYPT_ALG_HANDLE handle_ = nullptr;
};

class ScopedKey {
 public:
  ScopedKey() = default;
  ~ScopedKey() {
    if (handle_)
      BCryptDestroyKey(handle_);
  }
  ScopedKey(const ScopedKey&) = delete;
  ScopedKey& operator=(const ScopedKey&) = delete;
  // For the import call to store its handle in. Use it once per object: a second handle would
  // overwrite the first without destroying it.
  BCRYPT_KEY_HANDLE* receive() { return &handle_; }
  BCRYPT_KEY_HANDLE get() const { return handle_; }

 private:
  BCRYPT_KEY_HANDLE handle_ = nullptr;
};

constexpr size_t kCoordinateSize = 32;

}  // namespace

bool VerifyWellFormedEcdsaP256Sha256(std::span<const uint8_t> public_key,
                                     std::string_view message,
                                     std::span<const uint8_t> signature) {
  // Declared before the key, so the key is destroyed first and the provider closed after it.
  ScopedAlgorithm ecdsa(BCRYPT_ECDSA_P256_ALGORITHM);
  if (!ecdsa.get())
    return false;
  // The public blob is a header followed by X and Y, the point without its 0x04.
  std::vector<UCHAR> blob(sizeof(BCRYPT_ECCKEY_BLOB) + 2 * kCoordinateSize);
  BCRYPT_ECCKEY_BLOB header;
  // The magic tells CNG both the curve and that only the public half follows; cbKey is the size of
  // one coordinate, not of the whole point.
  header.dwMagic = BCRYPT_ECDSA_PUBLIC_P256_MAGIC;
  header.cbKey = kCoordinateSize;
  std::memcpy(blob.data(), &header, sizeof(header));
  // With an 8-byte header the blob has 72 bytes: X lands at 8 to 39 and Y at 40 to 71. The + 1
  // skips the 0x04.
  std::memcpy(blob.data() + sizeof(header), public_key.data() + 1, 2 * kCoordinateSize);
  ScopedKey key;
  if (!Succeeded(BCryptImportKeyPair(ecdsa.get(), nullptr, BCRYPT_ECCPUBLIC_BLOB, key.receive(),
                                     blob.data(), static_cast<ULONG>(blob.size()), 0))) {
    return false;
  }
  Sha256 hash;
  // The result can be ignored, because after a failed Update() Finish() returns nothing, which is
  // tested below.
  hash.Update(message.data(), message.size());
  std::optional<Sha256Digest> digest = hash.Finish();
  if (!digest)
    return false;
  // CNG takes r and s as the plain 64 bytes, so no DER encoding is needed here.
  return Succeeded(BCryptVerifySignature(
      key.get(), nullptr, digest->data(), static_cast<ULONG>(digest->size()),
      const_cast<PUCHAR>(signature.data()), static_cast<ULONG>(signature.size()), 0));
}

}  // namespace base
