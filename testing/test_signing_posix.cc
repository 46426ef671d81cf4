/*
 * Signs and hashes with OpenSSL's EVP interface and returns hex. For a signature, PrivateKey first
 * builds an EVP_PKEY from the hex key, OpenSSL hashes and signs the message, and the DER result is
 * rewritten as fixed-size r and s. A plain digest is a single call. The OpenSSL objects are held
 * by unique_ptr aliases, so early returns free them, and a failed OpenSSL call ends in an empty
 * string.
 */
#include "testing/test_signing.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace quarn::test {

namespace {

// Takes the free function as a template argument, so the aliases below need no deleter passed when
// they are constructed.
template <typename T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* object) const { Free(object); }
};
using ScopedPkey = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using ScopedPkeyCtx = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using ScopedMdCtx = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX, EVP_MD_CTX_free>>;
using ScopedBignum = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>>;
using ScopedParamBld =
    std::unique_ptr<OSSL_PARAM_BLD, Deleter<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>>;
using ScopedParams = std::unique_ptr<OSSL_PARAM, Deleter<OSSL_PARAM, OSSL_PARAM_free>>;
using ScopedEcdsaSig = std::unique_ptr<ECDSA_SIG, Deleter<ECDSA_SIG, ECDSA_SIG_free>>;

ScopedPkey PrivateKey(const TestSigningKey& key) {
  const std::vector<unsigned char> spki = HexToBytes(key.public_key_hex);
  // The uncompressed point is the last 65 bytes of the SubjectPublicKeyInfo.
  const std::vector<unsigned char> point(spki.end() - 65, spki.end());
  const std::vector<unsigned char> scalar = HexToBytes(key.private_key_hex);
  ScopedBignum private_value(BN_bin2bn(scalar.data(), static_cast<int>(scalar.size()), nullptr));
  ScopedParamBld builder(OSSL_PARAM_BLD_new());
  // The builder refers to `point` and `private_value` without copying them, so both must stay
  // alive until OSSL_PARAM_BLD_to_param has run.
  if (!private_value || !builder ||
      !OSSL_PARAM_BLD_push_utf8_string(builder.get(), OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1",
                                       0) ||
      !OSSL_PARAM_BLD_push_octet_string(builder.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(),
                                        point.size()) ||
      !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_PRIV_KEY, private_value.get())) {
    return nullptr;
  }
  ScopedParams params(OSSL_PARAM_BLD_to_param(builder.get()));
  ScopedPkeyCtx context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  EVP_PKEY* pkey = nullptr;
  if (!params || !context || EVP_PKEY_fromdata_init(context.get()) != 1 ||
      EVP_PKEY_fromdata(context.get(), &pkey, EVP_PKEY_KEYPAIR, params.get()) != 1) {
    return nullptr;
  }
  return ScopedPkey(pkey);
}

}  // namespace

std::string SignP256Sha256Hex(const TestSigningKey& key, std::string_view message) {
  const ScopedPkey pkey = PrivateKey(key);
  ScopedMdCtx context(EVP_MD_CTX_new());
  size_t der_size = 0;
  // EVP_DigestSign with a null output only reports the largest possible DER size. The second call
  // signs and sets der_size to the real length, which can be smaller.
  if (!pkey || !context ||
      EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, pkey.get()) != 1 ||
      EVP_DigestSign(context.get(), nullptr, &der_size,
                     reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1) {
    return {};
  }
  std::vector<unsigned char> der(der_size);
  if (EVP_DigestSign(context.get(), der.data(), &der_size,
                     reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1) {
    return {};
  }
  const unsigned char* cursor = der.data();
  ScopedEcdsaSig signature(d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(der_size)));
  unsigned char raw[64];
  // DER integers carry no padding, so a small r or s may take fewer than 32 bytes. BN_bn2binpad
  // restores the leading zeros: r fills raw[0] to raw[31], s raw[32] to raw[63], and the 64 bytes
  // become 128 digits.
  if (!signature || BN_bn2binpad(ECDSA_SIG_get0_r(signature.get()), raw, 32) != 32 ||
      BN_bn2binpad(ECDSA_SIG_get0_s(signature.get()), raw + 32, 32) != 32) {
    return {};
  }
  return BytesToHex(raw, sizeof(raw));
}

std::string Sha256Hex(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha256(), nullptr) != 1)
    return {};
  return BytesToHex(digest, size);
}

}  // namespace quarn::test
