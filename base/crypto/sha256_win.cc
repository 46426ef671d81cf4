/*
 * Computes the digest with a CNG hash object. The state owns both CNG handles, and resetting it
 * releases them: on an error in the constructor or Update(), and at the end of Finish(). A null
 * state_ then turns every later call into false or nothing.
 */
#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <limits>

#include "base/crypto/sha256.h"

namespace base {

// The algorithm provider and the hash object; CNG keeps the object's memory itself.
struct Sha256::State {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;

  // The hash goes before the provider it was created from. Either handle may be null when the
  // constructor failed halfway.
  ~State() {
    if (hash)
      BCryptDestroyHash(hash);
    if (algorithm)
      BCryptCloseAlgorithmProvider(algorithm, 0);
  }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  // The hash is created only if the provider opened. If that second step fails, the reset still
  // closes the provider.
  if (!BCRYPT_SUCCESS(
          BCryptOpenAlgorithmProvider(&state_->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) ||
      !BCRYPT_SUCCESS(
          BCryptCreateHash(state_->algorithm, &state_->hash, nullptr, 0, nullptr, 0, 0))) {
    state_.reset();
  }
}

Sha256::~Sha256() = default;

bool Sha256::Update(const void* bytes, size_t count) {
  const UCHAR* next = static_cast<const UCHAR*>(bytes);
  // BCryptHashData takes at most a ULONG at a time.
  while (state_ && count > 0) {
    // The minimum is taken in size_t, before the cast, so a count above the ULONG range is split
    // rather than truncated.
    const ULONG piece =
        static_cast<ULONG>(std::min<size_t>(count, std::numeric_limits<ULONG>::max()));
    // After a failure the null state ends the loop, whatever count remains.
    if (!BCRYPT_SUCCESS(BCryptHashData(state_->hash, const_cast<UCHAR*>(next), piece, 0)))
      state_.reset();
    next += piece;
    count -= piece;
  }
  return state_ != nullptr;
}

std::optional<Sha256Digest> Sha256::Finish() {
  if (!state_)
    return std::nullopt;
  Sha256Digest digest{};
  const bool done = BCRYPT_SUCCESS(
      BCryptFinishHash(state_->hash, digest.data(), static_cast<ULONG>(digest.size()), 0));
  state_.reset();
  if (!done)
    return std::nullopt;
  return digest;
}

}  // namespace base
