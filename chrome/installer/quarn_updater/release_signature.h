#ifndef CHROME_INSTALLER_QUARN_UPDATER_RELEASE_SIGNATURE_H_
#define CHROME_INSTALLER_QUARN_UPDATER_RELEASE_SIGNATURE_H_

#include <string_view>

#include "chrome/installer/quarn_updater/release_statement.h"
#include "chrome/installer/quarn_updater/update_signature.h"

// Whether `signature_text` (the answer's "releaseSignature", KEY_ID:SIGNATURE) names a key of
// `release_keys` and verifies over the release statement of `facts`. Logs an ERROR line with
// the reason when not (missing facts, a malformed signature, an unknown key, one that does not
// verify, or a release that is not signed as the rollback `facts` asks for), an INFO line with
// the key id when it does.
bool VerifyReleaseSignature(const UpdateServiceKeys& release_keys,
                            const ReleaseFacts& facts,
                            std::string_view signature_text);

#endif  // CHROME_INSTALLER_QUARN_UPDATER_RELEASE_SIGNATURE_H_
