#ifndef CHROME_INSTALLER_QUARN_UPDATER_RELEASE_STATEMENT_H_
#define CHROME_INSTALLER_QUARN_UPDATER_RELEASE_STATEMENT_H_

// Release signatures. The release team signs, once per release and on a machine that serves
// nothing, a release statement: the exact bytes
//
//   quarn-release-statement LF
//   appKey:APP_KEY LF
//   targetVersionCode:VERSION LF
//   fileSha256:64 LOWER-CASE HEX DIGITS LF
//   fileSize:DECIMAL BYTES LF
//   rollback:true|false LF
//
// A build that carries release public keys installs an offer only when its answer carries a
// "releaseSignature" (KEY_ID:SIGNATURE, as in the answer's signature header) over the
// statement of what it offers. The update service never holds a release key, so taking it
// over is not enough to run code of its own choosing.

#include <cstdint>
#include <string>

struct ReleaseFacts {
  std::string app_key;
  std::string target_version;
  // 64 lower-case hex digits.
  std::string file_sha256;
  uint64_t file_size = 0;
  // The release may replace a newer or the same version.
  bool rollback = false;
};

// The answer member that carries the release signature.
inline constexpr char kReleaseSignatureMember[] = "releaseSignature";

// Whether the facts can be stated: the app key and the version are 1 to 256 printable ASCII
// characters (no control character, so no line break can shift a field), the digest is 64
// lower-case hex digits and the size is not 0. False, with the reason in `why`, when not.
bool CanStateRelease(const ReleaseFacts& facts, std::string* why);

// The statement of `facts`, byte for byte as above. Only for facts that CanStateRelease.
std::string ReleaseStatement(const ReleaseFacts& facts);

#endif  // CHROME_INSTALLER_QUARN_UPDATER_RELEASE_STATEMENT_H_
