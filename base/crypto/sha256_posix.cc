/*
 * Computes the digest with a libcrypto EVP context held in the state. The constructor and Update()
 * drop the state on an error and Finish() drops it in any case, so a null state_ makes later calls
 * return false or nothing.
 */
#include <openssl/evp.h>

#include "base/crypto/sha256.h"

namespace base {

struct Sha256::State {
  struct ContextFree {
    void operator()(EVP_MD_CTX* owned) const { EVP_MD_CTX_free(owned); }
  };
  std::unique_ptr<EVP_MD_CTX, ContextFree> context;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  state_->context.reset(EVP_MD_CTX_new());
  if (!state_->context || EVP_DigestInit_ex(state_->context.get(), EVP_sha256(), nullptr) != 1)
    state_.reset();
}

// Defined here because unique_ptr can only delete State where the type is complete.
Sha256::~Sha256() = default;

bool Sha256::Update(const void* bytes, size_t count) {
  if (state_ && EVP_DigestUpdate(state_->context.get(), bytes, count) != 1)
    state_.reset();
  return state_ != nullptr;
}

std::optional<Sha256Digest> Sha256::Finish() {
  if (!state_)
    return std::nullopt;
  Sha256Digest digest{};
  unsigned int length = 0;
  // The length must match too, so a digest that filled only part of the array is not returned.
  const bool done = EVP_DigestFinal_ex(state_->context.get(), digest.data(), &length) == 1 &&
                    length == digest.size();
  state_.reset();
  if (!done)
    return std::nullopt;
  return digest;
}

}  // namespace base
