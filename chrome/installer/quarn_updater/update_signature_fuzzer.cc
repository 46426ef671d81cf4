// Reads any text as the header lines of an answer (and checks the signature it may name
// over a fixed request), as a key list, and as a URL.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/crypto/signature_verifier.h"
#include "base/logging/logging.h"
#include "chrome/installer/quarn_updater/update_signature.h"

namespace {

// The signed build's key list of the fuzzer: one P-256 key.
UpdateServiceKeys OneKey() {
  UpdateServiceKeys keys;
  std::string error;
  if (!ParseUpdateServiceKeys(
          "k1=3059301306072a8648ce3d020106082a8648ce3d0301070342000476e3fa2c99b3c61683f88e2a1f"
          "3982ae7f715aadd13f6cc2a535236c7b2c818cb07409d534beb5a20b47655f864edbedaa89a250f9ceb2"
          "5e4602dec96313eff4",
          &keys, &error)) {
    std::abort();
  }
  return keys;
}

}  // namespace

// Nothing is logged: the escaping of what is logged has a fuzzer of its own.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  logging::SetLowestLogSeverity(logging::LOG_FATAL);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const UpdateServiceKeys keys = OneKey();
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  AnswerSignature signature;
  std::string value;
  if (FindAnswerSignature(text, &signature, &value) == SignatureHeaderState::kFound &&
      (!IsValidKeyId(signature.key_id) || signature.signature.size() != base::kP256SignatureSize)) {
    std::abort();
  }
  VerifyAnswerSignature(keys, "/api/v1/update?nonce=00", text, "{}");

  UpdateServiceKeys parsed;
  std::string error;
  if (ParseUpdateServiceKeys(text, &parsed, &error)) {
    for (const UpdateServiceKey& key : parsed) {
      if (!IsValidKeyId(key.id) || key.point.size() != base::kP256PublicKeySize)
        std::abort();
    }
  } else if (!parsed.empty() || error.empty()) {
    std::abort();
  }

  const std::string target = RequestTargetOf(text);
  if (target.empty() || target[0] != '/')
    std::abort();
  return 0;
}
