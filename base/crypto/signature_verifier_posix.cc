/*
 * Verifies a signature with libcrypto in three steps: the raw point becomes a key object, the raw
 * r and s are re-encoded as DER, and a digest context hashes the message and checks it against
 * both. Any step that fails ends in false. The sizes must have been checked by the caller, since
 * the halves of the signature are read at fixed offsets.
 */
#include "base/crypto/signature_verifier_platform.h"

#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <memory>

#include "base/crypto/scoped_openssl_posix.h"

namespace base {

namespace {

// The key for an uncompressed point; libcrypto refuses points that are not on the curve.
ScopedPkey ImportPublicKey(std::span<const uint8_t> point) {
  ScopedPkeyCtx context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  if (!context || EVP_PKEY_fromdata_init(context.get()) != 1)
    return nullptr;
  // A writable array, because the parameter constructor takes a non-const char pointer; the size 0
  // passed with it makes libcrypto measure the string. Both this array and the point's bytes are
  // only referenced by `params`, so they must outlive the fromdata call.
  char group[] = "prime256v1";
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
      OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, const_cast<uint8_t*>(point.data()),
                                        point.size()),
      OSSL_PARAM_construct_end()};
  EVP_PKEY* key = nullptr;
  if (EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_PUBLIC_KEY, params) != 1)
    return nullptr;
  return ScopedPkey(key);
}

}  // namespace

bool VerifyWellFormedEcdsaP256Sha256(std::span<const uint8_t> public_key,
                                     std::string_view message,
                                     std::span<const uint8_t> signature) {
  // Declared first, so its destructor runs after those of the OpenSSL objects below.
  ClearErrorsOnExit clear_errors;
  const ScopedPkey key = ImportPublicKey(public_key);
  if (!key)
    return false;

  // libcrypto takes the signature DER-encoded.
  constexpr size_t kHalf = kP256SignatureSize / 2;
  ScopedBignum r(BN_bin2bn(signature.data(), kHalf, nullptr));
  ScopedBignum s(BN_bin2bn(signature.data() + kHalf, kHalf, nullptr));
  ScopedEcdsaSig ecdsa_signature(ECDSA_SIG_new());
  // set0 takes over r and s only when it succeeds; on failure the scoped pointers still own them
  // and free them.
  if (!r || !s || !ecdsa_signature || ECDSA_SIG_set0(ecdsa_signature.get(), r.get(), s.get()) != 1)
    return false;
  // Owned by the signature now.
  r.release();
  s.release();
  // A null pointer makes i2d allocate the buffer itself. The length varies, as DER integers are
  // signed: a 32-byte r starting with 0x92 gets a leading zero and takes 33 bytes.
  unsigned char* der_bytes = nullptr;
  const int der_size = i2d_ECDSA_SIG(ecdsa_signature.get(), &der_bytes);
  const std::unique_ptr<unsigned char, OpenSslBytesDeleter> der(der_bytes);
  if (der_size <= 0)
    return false;

  ScopedMdCtx digest(EVP_MD_CTX_new());
  if (!digest ||
      EVP_DigestVerifyInit(digest.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1) {
    return false;
  }
  // 1 is the only success: a mismatch gives 0 and other errors may give a negative value, which
  // must not pass as true.
  return EVP_DigestVerify(digest.get(), der.get(), static_cast<size_t>(der_size),
                          reinterpret_cast<const unsigned char*>(message.data()),
                          message.size()) == 1;
}

}  // namespace base
