#include "chrome/installer/quarn_release_tool/signing_key.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <climits>
#include <cstdint>
#include <vector>

#include "base/crypto/scoped_openssl_posix.h"
#include "base/crypto/signature_verifier.h"
#include "chrome/installer/quarn_updater/update_signature.h"
#include "common/Hex.h"

namespace {

using base::ClearErrorsOnExit;
using base::OpenSslBytesDeleter;
using base::ScopedBio;
using base::ScopedEcdsaSig;
using base::ScopedMdCtx;
using base::ScopedPkey;

constexpr int kCoordinateSize = 32;

// Refuses every passphrase: without it libcrypto would prompt on the terminal for an
// encrypted key, and the tool takes unencrypted keys only.
int RefusePassphrase(char*, int, int, void*) {
  return -1;
}

bool IsP256(EVP_PKEY* pkey) {
  if (EVP_PKEY_is_a(pkey, "EC") != 1)
    return false;
  char group[64] = {};
  size_t group_length = 0;
  return EVP_PKEY_get_utf8_string_param(pkey, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof(group),
                                        &group_length) == 1 &&
         std::string_view(group, group_length) == "prime256v1";
}

// The build's key lists hold the uncompressed point: a key file written with another point
// form must still give that hex.
bool UseUncompressedPoint(EVP_PKEY* pkey) {
  return EVP_PKEY_set_utf8_string_param(pkey, OSSL_PKEY_PARAM_EC_POINT_CONVERSION_FORMAT,
                                        OSSL_PKEY_EC_POINT_CONVERSION_FORMAT_UNCOMPRESSED) == 1;
}

}  // namespace

struct SigningKey::Key {
  ScopedPkey pkey;
};

SigningKey::SigningKey(std::unique_ptr<Key> key) : key_(std::move(key)) {}
SigningKey::~SigningKey() = default;
SigningKey::SigningKey(SigningKey&&) noexcept = default;
SigningKey& SigningKey::operator=(SigningKey&&) noexcept = default;

std::optional<SigningKey> SigningKey::Generate() {
  const ClearErrorsOnExit clear_errors;
  ScopedPkey pkey(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  if (!pkey || !IsP256(pkey.get()) || !UseUncompressedPoint(pkey.get()))
    return std::nullopt;
  return SigningKey(std::make_unique<Key>(Key{std::move(pkey)}));
}

std::optional<SigningKey> SigningKey::FromPem(std::string_view pem, std::string* error) {
  const ClearErrorsOnExit clear_errors;
  if (pem.size() > INT_MAX) {
    *error = "it is too large to be a key";
    return std::nullopt;
  }
  ScopedBio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) {
    *error = "the crypto library failed";
    return std::nullopt;
  }
  ScopedPkey pkey(PEM_read_bio_PrivateKey(bio.get(), nullptr, RefusePassphrase, nullptr));
  if (!pkey) {
    *error = "it holds no unencrypted private key in PEM";
    return std::nullopt;
  }
  if (!IsP256(pkey.get())) {
    *error = "it holds a private key that is not an ECDSA P-256 key";
    return std::nullopt;
  }
  if (!UseUncompressedPoint(pkey.get())) {
    *error = "the crypto library failed";
    return std::nullopt;
  }
  return SigningKey(std::make_unique<Key>(Key{std::move(pkey)}));
}

std::string SigningKey::PrivateKeyPem() const {
  const ClearErrorsOnExit clear_errors;
  // The secure heap's memory, where libcrypto has one, and cleansed when freed.
  ScopedBio bio(BIO_new(BIO_s_secmem()));
  // PKCS#8, unencrypted.
  if (!bio || PEM_write_bio_PrivateKey(bio.get(), key_->pkey.get(), nullptr, nullptr, 0, nullptr,
                                       nullptr) != 1) {
    return {};
  }
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  if (size <= 0 || !data)
    return {};
  return std::string(data, static_cast<size_t>(size));
}

std::string SigningKey::PublicKeyHex() const {
  const ClearErrorsOnExit clear_errors;
  unsigned char* der = nullptr;
  const int der_size = i2d_PUBKEY(key_->pkey.get(), &der);
  const std::unique_ptr<unsigned char, OpenSslBytesDeleter> owned_der(der);
  if (der_size <= 0)
    return {};
  std::string hex = HexEncode(der, static_cast<size_t>(der_size));
  // Only what a build's key list takes, read by the updater's own parser.
  UpdateServiceKeys keys;
  std::string error;
  if (!ParseUpdateServiceKeys("key=" + hex, &keys, &error))
    return {};
  return hex;
}

std::string SigningKey::SignHex(std::string_view message) const {
  const ClearErrorsOnExit clear_errors;
  ScopedMdCtx context(EVP_MD_CTX_new());
  const auto* bytes = reinterpret_cast<const unsigned char*>(message.data());
  size_t der_size = 0;
  if (!context ||
      EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key_->pkey.get()) != 1 ||
      EVP_DigestSign(context.get(), nullptr, &der_size, bytes, message.size()) != 1) {
    return {};
  }
  std::vector<unsigned char> der(der_size);
  if (EVP_DigestSign(context.get(), der.data(), &der_size, bytes, message.size()) != 1)
    return {};
  const unsigned char* cursor = der.data();
  ScopedEcdsaSig signature(d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(der_size)));
  uint8_t raw[2 * kCoordinateSize];
  if (!signature ||
      BN_bn2binpad(ECDSA_SIG_get0_r(signature.get()), raw, kCoordinateSize) != kCoordinateSize ||
      BN_bn2binpad(ECDSA_SIG_get0_s(signature.get()), raw + kCoordinateSize, kCoordinateSize) !=
          kCoordinateSize) {
    return {};
  }
  // A signature that a faulty computation spoiled would be published once and refused by
  // every updater: checked here as the updater checks it.
  UpdateServiceKeys keys;
  std::string error;
  if (!ParseUpdateServiceKeys("key=" + PublicKeyHex(), &keys, &error) || keys.size() != 1 ||
      !base::VerifyEcdsaP256Sha256(keys[0].point, message, raw)) {
    return {};
  }
  return HexEncode(raw, sizeof(raw));
}
