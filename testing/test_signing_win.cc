/*
 * Signs and hashes with CNG and returns hex. For a signature, the key is laid out as a private-key
 * blob and imported, the Sha256 helper digests the message, and the digest is signed; the plain
 * digest uses the same helper. Handles gather in a CngHandles owned by the caller, and a failed
 * CNG call gives an empty string.
 */
#include "testing/test_signing.h"

// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include <cstring>
#include <vector>

namespace quarn::test {

namespace {

// Closes what CNG opened, on every path.
struct CngHandles {
  BCRYPT_ALG_HANDLE ecdsa = nullptr;
  BCRYPT_ALG_HANDLE sha256 = nullptr;
  BCRYPT_KEY_HANDLE key = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  CngHandles() = default;
  CngHandles(const CngHandles&) = delete;
  CngHandles& operator=(const CngHandles&) = delete;
  // The hash and the key go before the providers they came from. Handles still null, because an
  // earlier step failed, are skipped.
  ~CngHandles() {
    if (hash)
      BCryptDestroyHash(hash);
    if (key)
      BCryptDestroyKey(key);
    if (sha256)
      BCryptCloseAlgorithmProvider(sha256, 0);
    if (ecdsa)
      BCryptCloseAlgorithmProvider(ecdsa, 0);
  }
};

// Leaves its handles in `handles` even on failure, so use a CngHandles for one call only: a second
// would overwrite open handles. An NTSTATUS of zero or above means success.
bool Sha256(CngHandles& handles, std::string_view data, UCHAR (&digest)[32]) {
  return BCryptOpenAlgorithmProvider(&handles.sha256, BCRYPT_SHA256_ALGORITHM, nullptr, 0) >= 0 &&
         BCryptCreateHash(handles.sha256, &handles.hash, nullptr, 0, nullptr, 0, 0) >= 0 &&
         BCryptHashData(handles.hash, reinterpret_cast<PUCHAR>(const_cast<char*>(data.data())),
                        static_cast<ULONG>(data.size()), 0) >= 0 &&
         BCryptFinishHash(handles.hash, digest, sizeof(digest), 0) >= 0;
}

}  // namespace

std::string SignP256Sha256Hex(const TestSigningKey& key, std::string_view message) {
  const std::vector<unsigned char> spki = HexToBytes(key.public_key_hex);
  const std::vector<unsigned char> scalar = HexToBytes(key.private_key_hex);
  // The private blob: a header, then X and Y (the point after its 0x04, the last 64 bytes
  // of the SubjectPublicKeyInfo), then the private scalar.
  BCRYPT_ECCKEY_BLOB header;
  header.dwMagic = BCRYPT_ECDSA_PRIVATE_P256_MAGIC;
  header.cbKey = 32;
  // 96 bytes follow the header: X, Y and the scalar, 32 each.
  std::vector<UCHAR> blob(sizeof(header) + 96);
  std::memcpy(blob.data(), &header, sizeof(header));
  std::memcpy(blob.data() + sizeof(header), spki.data() + spki.size() - 64, 64);
  std::memcpy(blob.data() + sizeof(header) + 64, scalar.data(), 32);

  CngHandles handles;
  UCHAR digest[32];
  UCHAR signature[64];
  ULONG size = 0;
  if (BCryptOpenAlgorithmProvider(&handles.ecdsa, BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0) < 0 ||
      BCryptImportKeyPair(handles.ecdsa, nullptr, BCRYPT_ECCPRIVATE_BLOB, &handles.key, blob.data(),
                          static_cast<ULONG>(blob.size()), 0) < 0 ||
      !Sha256(handles, message, digest) ||
      BCryptSignHash(handles.key, nullptr, digest, sizeof(digest), signature, sizeof(signature),
                     &size, 0) < 0 ||
      size != sizeof(signature)) {
    return {};
  }
  // CNG already delivers r and s as two 32-byte halves, so no DER decoding is needed here.
  return BytesToHex(signature, sizeof(signature));
}

std::string Sha256Hex(std::string_view data) {
  CngHandles handles;
  UCHAR digest[32];
  if (!Sha256(handles, data, digest))
    return {};
  return BytesToHex(digest, sizeof(digest));
}

}  // namespace quarn::test
