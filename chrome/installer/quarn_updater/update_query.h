#ifndef CHROME_INSTALLER_QUARN_UPDATER_UPDATE_QUERY_H_
#define CHROME_INSTALLER_QUARN_UPDATER_UPDATE_QUERY_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "chrome/installer/quarn_updater/update_info.h"
#include "chrome/installer/quarn_updater/update_signature.h"

// The largest update answer body that is read; a longer one is refused.
inline constexpr size_t kMaxAnswerBytes = 1024 * 1024;

// One question to the update service: a GET whose parameters travel in the query string,
// answered by a JSON object. Main thread only; CheckForUpdate needs the HTTP client library
// initialised (HttpInit::InitHttp) and blocks until the answer is in.
//
// The rollback rule: when the running versionCode is a dotted decimal version, an offer whose
// "targetVersionCode" is not newer is refused unless the answer has "intendedRollback" true.
// A build with keys also refuses an offer whose targetVersionCode is missing or not dotted; a
// build without keys takes it, and the rollback, with a WARNING line.
// With update service keys, answers must be signed (see update_signature.h): each query
// then also sends a fresh random "nonce", so that no earlier answer fits it. With release
// keys, an offer must carry "fileSize", "targetVersionCode" and a "releaseSignature" over
// its release statement, which says rollback exactly when the answer does (see
// release_statement.h). With either, an offer must name "fileSha256".
class UpdateQuery {
 public:
  // Asks the service compiled into the build (kUpdateEndpointUrl) and checks its answers
  // with the keys compiled into the build (kUpdateServicePublicKeys). Reads the stored
  // policy id and the device MAC address now, so an id written by this run's answer is
  // sent only by the next run. Logs "Device Mac:".
  UpdateQuery(const std::string& app_key,
              const std::string& version_code,
              const std::string& user_dir);
  // Same, against `endpoint` (scheme, host and path, no query) with the key lists
  // `service_keys` (ParseUpdateServiceKeys; empty: unsigned answers) and `release_keys`
  // (empty: no release signature needed). Only the run sequence's internal form and tests
  // pass their own; nothing read at run time may reach them. A key list that does not parse
  // is logged, and every answer (every offer, for release keys) is then ignored.
  UpdateQuery(const std::string& app_key,
              const std::string& version_code,
              const std::string& user_dir,
              const std::string& endpoint,
              std::string_view service_keys,
              std::string_view release_keys = {});

  UpdateQuery(const UpdateQuery&) = delete;
  UpdateQuery& operator=(const UpdateQuery&) = delete;

  // One complete query. Starts from empty details; every failure (no answer, a status
  // other than 200, a body over kMaxAnswerBytes, an unusable body, a refused signature)
  // leaves them empty and is logged as an ERROR line, which for no answer names the
  // library's reason (TakeLibraryReason). Text from the answer reaches the log only through
  // base::EscapeForLog.
  void CheckForUpdate();

  // A copy of the details of the last query.
  UpdateInfo GetUpdateInfo() const;

  // The nonce the last query sent (32 hex digits); empty when it sent none (unsigned builds).
  std::string Nonce() const;

  // The endpoint, "?", and every parameter as escaped key "=" escaped value, in ascending
  // key order, joined by "&".
  std::string BuildRequestUrl() const;

  // The part of CheckForUpdate after the transfer and the signature, for the fuzzer: reads
  // `body` as a verified 200 answer into the details and stores a policy id it carries.
  void ReadAnswerForTesting(const std::string& body) { ReadAnswer(body); }

  // Percent-escapes every byte outside letters, digits and ! ( ) * , - . / : _ ~ as "%XY"
  // with upper-case hex. "%" is always escaped, so escaped input is escaped again; a space
  // becomes %20, never "+".
  static std::string UrlEscape(const std::string& text);

 private:
  // A new "nonce" parameter; false when no random bytes could be had.
  bool SetFreshNonce();
  // Reads the body of a 200 answer into the details and stores a policy id it carries. The
  // body counts as checked: CheckForUpdate calls this only once the signature of a signed
  // answer has verified.
  void ReadAnswer(const std::string& body);

  std::string app_key_;
  // Iterated in ascending byte-wise key order, which fixes the order in the URL.
  std::map<std::string, std::string> parameters_;
  UpdateInfo details_;
  std::string user_dir_;
  std::string endpoint_;
  // Whether answers must be signed, and the keys they may be signed with. A build whose
  // key list does not parse requires signatures and has no key.
  bool signed_answers_;
  UpdateServiceKeys keys_;
  // Whether offers must carry a release signature, and the keys it may be made with.
  bool signed_releases_;
  UpdateServiceKeys release_keys_;
};

#endif  // CHROME_INSTALLER_QUARN_UPDATER_UPDATE_QUERY_H_
