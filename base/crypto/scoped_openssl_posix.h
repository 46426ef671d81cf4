#ifndef BASE_CRYPTO_SCOPED_OPENSSL_POSIX_H_
#define BASE_CRYPTO_SCOPED_OPENSSL_POSIX_H_

// Owners of libcrypto's objects, each released by its own free function, and a guard that
// leaves libcrypto's per-thread error queue empty. For the code that links libcrypto (the
// signature check, the release tool).

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <memory>

namespace base {

template <typename T, void (*Free)(T*)>
struct OpenSslDeleter {
  void operator()(T* object) const { Free(object); }
};
using ScopedPkey = std::unique_ptr<EVP_PKEY, OpenSslDeleter<EVP_PKEY, EVP_PKEY_free>>;
using ScopedPkeyCtx =
    std::unique_ptr<EVP_PKEY_CTX, OpenSslDeleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using ScopedMdCtx = std::unique_ptr<EVP_MD_CTX, OpenSslDeleter<EVP_MD_CTX, EVP_MD_CTX_free>>;
using ScopedEcdsaSig = std::unique_ptr<ECDSA_SIG, OpenSslDeleter<ECDSA_SIG, ECDSA_SIG_free>>;
using ScopedBignum = std::unique_ptr<BIGNUM, OpenSslDeleter<BIGNUM, BN_free>>;
using ScopedBio = std::unique_ptr<BIO, OpenSslDeleter<BIO, BIO_free_all>>;

// Bytes that libcrypto allocated for the caller (OPENSSL_free).
struct OpenSslBytesDeleter {
  void operator()(unsigned char* bytes) const { OPENSSL_free(bytes); }
};

// libcrypto keeps failures in a per-thread queue; none may be left there for a later,
// unrelated call to find.
class ClearErrorsOnExit {
 public:
  ClearErrorsOnExit() = default;
  ~ClearErrorsOnExit() { ERR_clear_error(); }
  ClearErrorsOnExit(const ClearErrorsOnExit&) = delete;
  ClearErrorsOnExit& operator=(const ClearErrorsOnExit&) = delete;
};

}  // namespace base

#endif  // BASE_CRYPTO_SCOPED_OPENSSL_POSIX_H_
