#ifndef BASE_CRYPTO_SECURE_RANDOM_H_
#define BASE_CRYPTO_SECURE_RANDOM_H_

#include <cstdint>
#include <span>

namespace base {

// Fills `out` from the platform's cryptographic random generator (OpenSSL's on POSIX, the
// system's through CNG on Windows). False when it could not: the content of `out` must
// then not be used.
bool SecureRandomBytes(std::span<uint8_t> out);

}  // namespace base

#endif  // BASE_CRYPTO_SECURE_RANDOM_H_
