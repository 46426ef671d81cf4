/*
 * Rebuilds the release statement from the offer's own facts and checks the signature over it with
 * the one key the signature names.
 */
#include "chrome/installer/quarn_updater/release_signature.h"

#include <algorithm>
#include <string>

#include "base/crypto/signature_verifier.h"
#include "base/logging/log_escape.h"
#include "base/logging/logging.h"

namespace {

// Every field of `facts` is part of the signed bytes, so a change to one, `rollback` included,
// makes the same signature fail.
bool Verifies(const UpdateServiceKey& key, const ReleaseFacts& facts, const AnswerSignature& sig) {
  return base::VerifyEcdsaP256Sha256(key.point, ReleaseStatement(facts), sig.signature);
}

}  // namespace

bool VerifyReleaseSignature(const UpdateServiceKeys& release_keys,
                            const ReleaseFacts& facts,
                            std::string_view signature_text) {
  std::string why;
  // Must come before Verifies, because ReleaseStatement is only for facts that pass here; a
  // file_size of 0 ends at this step.
  if (!CanStateRelease(facts, &why)) {
    LOG(ERROR) << "The offered release can not be checked against a release signature: " << why
               << "; ignored.";
    return false;
  }
  AnswerSignature signature;
  if (!ParseSignatureValue(signature_text, &signature)) {
    LOG(ERROR) << "The update answer's releaseSignature is malformed: "
               << base::EscapeForLog(signature_text) << "; ignored.";
    return false;
  }
  // Takes the first entry with this id; a later key under the same id would not be tried.
  const auto key =
      std::find_if(release_keys.begin(), release_keys.end(),
                   [&](const UpdateServiceKey& known) { return known.id == signature.key_id; });
  if (key == release_keys.end()) {
    LOG(ERROR) << "The release is signed with the unknown release key " << signature.key_id
               << "; ignored.";
    return false;
  }
  if (!Verifies(*key, facts, signature)) {
    // Only picks the log line, the result stays false: a signature over "rollback:false" fails for
    // facts with rollback true, then matches this copy.
    ReleaseFacts forward = facts;
    forward.rollback = false;
    if (facts.rollback && Verifies(*key, forward, signature)) {
      LOG(ERROR) << "The release signed with the key " << key->id
                 << " is not signed as a rollback; ignored.";
    } else {
      LOG(ERROR) << "The releaseSignature does not verify with the release key " << key->id
                 << " for this appKey, targetVersionCode, fileSha256 and fileSize; ignored.";
    }
    return false;
  }
  LOG(INFO) << "The release is signed with the release key " << key->id << ".";
  return true;
}
