#ifndef CHROME_INSTALLER_QUARN_UPDATER_UPDATE_SIGNATURE_H_
#define CHROME_INSTALLER_QUARN_UPDATER_UPDATE_SIGNATURE_H_

// Signed update answers. A build that carries public keys of the update service takes an
// answer only when its signature header names one of those keys and its signature (ECDSA
// P-256 over SHA-256) covers both the exact request target that was sent and the exact
// body that came back:
//
//   Quarn-Update-Signature: KEY_ID:SIGNATURE
//
// SIGNATURE is r and s, 32 bytes each, as 128 hex digits; the signed bytes are
// "quarn-update-answer", LF, the request target (path and query, as in the request line),
// LF, the body (see SignedAnswerMessage).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One public key of the update service.
struct UpdateServiceKey {
  std::string id;
  // The uncompressed P-256 point (base::kP256PublicKeySize bytes).
  std::vector<uint8_t> point;
};
using UpdateServiceKeys = std::vector<UpdateServiceKey>;

inline constexpr char kAnswerSignatureHeader[] = "Quarn-Update-Signature";

// A key id: 1 to 32 of the characters A-Z a-z 0-9 . _ -
bool IsValidKeyId(std::string_view id);

// Reads a key list "ID=HEX;ID=HEX...": each ID a key id, unique; each HEX the DER
// SubjectPublicKeyInfo of a P-256 public key in hex (91 bytes, as `openssl pkey -pubout
// -outform DER` writes it). The empty text is the empty list. False, with the reason in
// `error` and `keys` empty, for anything else.
bool ParseUpdateServiceKeys(std::string_view text, UpdateServiceKeys* keys, std::string* error);

struct AnswerSignature {
  std::string key_id;
  std::vector<uint8_t> signature;  // r and s
};

enum class SignatureHeaderState { kFound, kMissing, kRepeated, kMalformed };

// Reads a signature written KEY_ID:SIGNATURE (a key id, a colon, 128 hex digits), as the
// signature header and the release signature carry it. False when it is not so written.
bool ParseSignatureValue(std::string_view value, AnswerSignature* signature);

// Finds the signature header among the header lines of the last response in
// `header_lines` (the text libcurl hands over: the status line and header lines of every
// response, redirects included, each line ending in CRLF). The name is matched without
// regard to case; the value, with blanks around it allowed, must read KEY_ID:SIGNATURE as
// above. `value` receives the value of a single header line without those blanks, for the
// log.
SignatureHeaderState FindAnswerSignature(std::string_view header_lines,
                                         AnswerSignature* signature,
                                         std::string* value);

// The bytes the update service signs for `body` answering `request_target`.
std::string SignedAnswerMessage(std::string_view request_target, std::string_view body);

// The request target of an absolute http(s) URL, as it goes out in the request line: the
// path and the query ("/" when the URL has no path).
std::string RequestTargetOf(std::string_view url);

// Whether the answer may be used: its signature header names a key of `keys` and verifies
// over `request_target` and `body`. Logs an ERROR line with the reason when not, an INFO
// line with the key id when it does.
bool VerifyAnswerSignature(const UpdateServiceKeys& keys,
                           std::string_view request_target,
                           std::string_view header_lines,
                           std::string_view body);

#endif  // CHROME_INSTALLER_QUARN_UPDATER_UPDATE_SIGNATURE_H_
