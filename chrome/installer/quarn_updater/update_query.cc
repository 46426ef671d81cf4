#include "chrome/installer/quarn_updater/update_query.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "HttpClient/HttpTypes.h"
#include "HttpClient/implement/UpdaterAccess.h"
#include "base/crypto/secure_random.h"
#include "base/logging/log_escape.h"
#include "base/logging/logging.h"
#include "chrome/installer/quarn_updater/dotted_version.h"
#include "chrome/installer/quarn_updater/library_log.h"
#include "chrome/installer/quarn_updater/release_signature.h"
#include "chrome/installer/quarn_updater/update_utils.h"
#include "common/Hex.h"
#include "common/LowerCase.h"
#include "report_data/public/cpp/device_info_getter.h"
#include "updater_config.h"

namespace {

// Deeper answers are refused as not valid JSON.
constexpr int kMaxJsonNesting = 200;

// Random bytes of the nonce that makes each signed query, and so its signed answer, unique.
constexpr size_t kNonceBytes = 16;

bool IsSha256Hex(const std::string& text) {
  std::vector<uint8_t> digest;
  return text.size() == 64 && HexDecode(text, &digest);
}

constexpr bool IsEscaped(unsigned char byte) {
  return byte <= 0x20 || (byte >= 0x22 && byte <= 0x27) || byte == 0x2B ||
         (byte >= 0x3B && byte <= 0x40) || (byte >= 0x5B && byte <= 0x5E) || byte == 0x60 ||
         (byte >= 0x7B && byte <= 0x7D) || byte >= 0x7F;
}

constexpr bool IsUnchangedByEscaping(std::string_view text) {
  for (char c : text) {
    if (IsEscaped(static_cast<unsigned char>(c))) {
      return false;
    }
  }
  return true;
}

// The endpoint is escaped like every other part of the URL; a build whose endpoint the
// escaping would change (a query, userinfo, a space) would send a broken request.
static_assert(IsUnchangedByEscaping(kUpdateEndpointUrl),
              "UPDATE_ENDPOINT_URL must hold only letters, digits and !()*,-./:_~");

// Strict RFC 8259 parse with the nesting limit. Discarded when the text does not parse.
nlohmann::json ParseJson(const std::string& text) {
  // A zero byte is never valid JSON (inside strings it must be escaped), but the reader
  // takes it for the end of the text and would accept whatever follows it.
  if (text.find('\0') != std::string::npos) {
    return nlohmann::json(nlohmann::json::value_t::discarded);
  }
  bool too_deep = false;
  nlohmann::json::parser_callback_t limit_depth =
      [&too_deep](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
        // `depth` counts the containers around the one that starts here.
        if ((event == nlohmann::json::parse_event_t::object_start ||
             event == nlohmann::json::parse_event_t::array_start) &&
            depth >= kMaxJsonNesting) {
          too_deep = true;
          return false;
        }
        return true;
      };
  nlohmann::json value = nlohmann::json::parse(text, limit_depth, /*allow_exceptions=*/false,
                                               /*ignore_comments=*/false);
  if (too_deep) {
    return nlohmann::json(nlohmann::json::value_t::discarded);
  }
  return value;
}

// The member `name` of `object` when it is a string, else null.
const std::string* StringMember(const nlohmann::json& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end() || !it->is_string()) {
    return nullptr;
  }
  return it->get_ptr<const std::string*>();
}

// Mirrors beyond these are not tried: each costs a run its retries.
constexpr size_t kMaxMirrors = 8;

// An absolute http or https URL of printable ASCII without blanks, as a transfer takes it.
bool IsHttpUrl(std::string_view text) {
  const std::string lower = ToLowerCopy(text.substr(0, 8));
  const size_t scheme = lower.rfind("https://", 0) == 0  ? 8
                        : lower.rfind("http://", 0) == 0 ? 7
                                                         : 0;
  if (scheme == 0 || text.size() == scheme || text.size() > 8192)
    return false;
  for (char c : text) {
    if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F)
      return false;
  }
  return true;
}

bool IsTrue(const nlohmann::json& object, const char* name) {
  const auto it = object.find(name);
  return it != object.end() && it->is_boolean() && it->get<bool>();
}

// What this build asks of an offer.
struct OfferRules {
  const std::string& app_key;
  const std::string& current;
  bool signed_answers;
  // Null without release keys.
  const UpdateServiceKeys* release_keys;

  bool HasKeys() const { return signed_answers || release_keys; }
};

enum class VersionCheck { kNewer, kRollback, kUnchecked, kRefused };

// The rollback rule: an offer that is not newer than the running version goes back, which
// only an answer that says so ("intendedRollback") may do. Logs why it could not be checked
// or why the offer is refused.
VersionCheck CheckOfferedVersion(const nlohmann::json& answer, const OfferRules& rules) {
  const std::string current = base::EscapeForLog(rules.current);
  if (!IsDottedDecimalVersion(rules.current)) {
    LOG(WARNING) << "The current version " << current
                 << " is not a dotted version; the offered version is not compared with it.";
    return VersionCheck::kUnchecked;
  }
  const auto member = answer.find("targetVersionCode");
  const std::string* offered = StringMember(answer, "targetVersionCode");
  if (!offered || !IsDottedDecimalVersion(*offered)) {
    const std::string problem = member == answer.end()
                                    ? std::string("The update answer names no targetVersionCode")
                                    : "The offered version " +
                                          base::EscapeForLog(offered ? *offered : member->dump()) +
                                          " is not a dotted version";
    // An answer that could go back by leaving the version out would make the rule stop only
    // the honest service.
    if (rules.HasKeys()) {
      LOG(ERROR) << problem << " to compare with the current version " << current << "; refused.";
      return VersionCheck::kRefused;
    }
    LOG(WARNING) << problem << " to compare with the current version " << current
                 << "; taken unchecked.";
    return VersionCheck::kUnchecked;
  }
  const std::string shown = base::EscapeForLog(*offered);
  if (CompareDottedVersions(*offered, rules.current) > 0)
    return VersionCheck::kNewer;
  if (!IsTrue(answer, "intendedRollback")) {
    LOG(ERROR) << "The offered version " << shown << " is not newer than the current version "
               << current << "; refused.";
    return VersionCheck::kRefused;
  }
  // Without keys the service is trusted anyway, and it must be able to take a bad release
  // back; with release keys the release signature must say rollback too.
  LOG(WARNING) << (rules.HasKeys() ? "The update answer" : "The unsigned update answer")
               << " rolls back from " << current << " to " << shown << " on purpose.";
  return VersionCheck::kRollback;
}

// The offer's "fileSize" into `size` (nullopt when it names none); false, logged, when it is
// not a positive whole number of bytes.
bool ReadFileSize(const nlohmann::json& answer, std::optional<uint64_t>* size) {
  size->reset();
  const auto it = answer.find("fileSize");
  if (it == answer.end())
    return true;
  if (!it->is_number_unsigned() || it->get<uint64_t>() == 0) {
    LOG(ERROR) << "The fileSize of the update answer is not a positive whole number of bytes: "
               << base::EscapeForLog(it->dump()) << "; ignored.";
    return false;
  }
  *size = it->get<uint64_t>();
  return true;
}

// The checks of an offer ("hasUpdate" true) beyond the types of its members; logs why it is
// refused. `file_size` receives the offer's size when it names one.
bool IsAcceptableOffer(const nlohmann::json& answer,
                       const OfferRules& rules,
                       std::optional<uint64_t>* file_size) {
  const std::string* file_sha256 = StringMember(answer, "fileSha256");
  if (file_sha256 && !IsSha256Hex(*file_sha256)) {
    LOG(ERROR) << "The fileSha256 of the update answer is not 64 hex digits: "
               << base::EscapeForLog(*file_sha256) << "; ignored.";
    return false;
  }
  if (rules.HasKeys() && !file_sha256) {
    LOG(ERROR) << "The update answer names no fileSha256; ignored.";
    return false;
  }
  if (!ReadFileSize(answer, file_size))
    return false;
  if (rules.release_keys && !*file_size) {
    LOG(ERROR) << "The update answer names no fileSize; ignored.";
    return false;
  }
  if (CheckOfferedVersion(answer, rules) == VersionCheck::kRefused)
    return false;
  if (!rules.release_keys)
    return true;

  const std::string* offered = StringMember(answer, "targetVersionCode");
  if (!offered) {
    LOG(ERROR) << "The update answer names no targetVersionCode; ignored.";
    return false;
  }
  const std::string* release_signature = StringMember(answer, kReleaseSignatureMember);
  if (!release_signature) {
    LOG(ERROR) << "The update answer names no " << kReleaseSignatureMember << "; ignored.";
    return false;
  }
  const ReleaseFacts facts{rules.app_key, *offered, ToLowerCopy(*file_sha256), **file_size,
                           IsTrue(answer, "intendedRollback")};
  return VerifyReleaseSignature(*rules.release_keys, facts, *release_signature);
}

// The optional members of an accepted offer that shape how it is fetched and reported:
// "downloadUrls", "maxBytesPerSecond" and "reportUrl", into `details`. One that is malformed
// is left out with a WARNING line; the offer stands.
void ReadFieldMembers(const nlohmann::json& answer, UpdateInfo* details) {
  if (const auto mirrors = answer.find("downloadUrls"); mirrors != answer.end()) {
    std::vector<std::string> urls;
    if (!mirrors->is_array()) {
      LOG(WARNING) << "The downloadUrls of the update answer is not an array; ignored.";
    } else {
      for (const nlohmann::json& mirror : *mirrors) {
        const std::string text = mirror.is_string() ? mirror.get<std::string>() : mirror.dump();
        if (!mirror.is_string() || !IsHttpUrl(text)) {
          LOG(WARNING) << "The mirror url " << base::EscapeForLog(text)
                       << " is not an http or https URL; ignored.";
        } else if (urls.size() == kMaxMirrors) {
          LOG(WARNING) << "The update answer names more than " << kMaxMirrors
                       << " mirrors; ignored: " << base::EscapeForLog(text);
        } else {
          LOG(INFO) << "The mirror url is: " << text;
          urls.push_back(text);
        }
      }
    }
    if (!urls.empty()) {
      details->mirror_urls = std::move(urls);
      details->offered = true;
    }
  }
  if (const auto rate = answer.find("maxBytesPerSecond"); rate != answer.end()) {
    if (!rate->is_number_unsigned() || rate->get<uint64_t>() == 0) {
      LOG(WARNING) << "The maxBytesPerSecond of the update answer is not a positive whole "
                      "number: "
                   << base::EscapeForLog(rate->dump()) << "; ignored.";
    } else {
      LOG(INFO) << "The download rate limit is: " << rate->get<uint64_t>() << " bytes per second";
      details->max_bytes_per_second = rate->get<uint64_t>();
      details->offered = true;
    }
  }
  if (const auto report = answer.find("reportUrl"); report != answer.end()) {
    const std::string* text = StringMember(answer, "reportUrl");
    if (!text || !IsHttpUrl(*text)) {
      LOG(WARNING) << "The reportUrl of the update answer is not an http or https URL: "
                   << base::EscapeForLog(text ? *text : report->dump()) << "; ignored.";
    } else {
      LOG(INFO) << "The report url is: " << *text;
      details->report_url = *text;
      details->offered = true;
    }
  }
}

}  // namespace

UpdateQuery::UpdateQuery(const std::string& app_key,
                         const std::string& version_code,
                         const std::string& user_dir)
    : UpdateQuery(app_key,
                  version_code,
                  user_dir,
                  kUpdateEndpointUrl,
                  kUpdateServicePublicKeys,
                  kReleasePublicKeys) {}

UpdateQuery::UpdateQuery(const std::string& app_key,
                         const std::string& version_code,
                         const std::string& user_dir,
                         const std::string& endpoint,
                         std::string_view service_keys,
                         std::string_view release_keys)
    : app_key_(app_key),
      user_dir_(user_dir),
      endpoint_(endpoint),
      signed_answers_(!service_keys.empty()),
      signed_releases_(!release_keys.empty()) {
  parameters_["versionCode"] = version_code;
  parameters_["platform"] = "android_rom";
  parameters_["policyId"] = ReadPolicyId(user_dir_, app_key_);
  parameters_["deviceMac"] = GetDeviceMac();
  LOG(INFO) << "Device Mac:" << parameters_["deviceMac"];
  std::string error;
  // Answers stay required to be signed, with no key to check them: every one is ignored.
  if (!ParseUpdateServiceKeys(service_keys, &keys_, &error)) {
    LOG(ERROR) << "The update service keys of this build are unusable: " << error;
  }
  // Likewise: every offer then needs a release signature that no key can check.
  if (!ParseUpdateServiceKeys(release_keys, &release_keys_, &error)) {
    LOG(ERROR) << "The release keys of this build are unusable: " << error;
  }
}

void UpdateQuery::CheckForUpdate() {
  details_ = UpdateInfo();
  parameters_["appKey"] = app_key_;
  if (signed_answers_ && !SetFreshNonce()) {
    LOG(ERROR) << "No random nonce for the update query; it is not sent.";
    return;
  }
  const std::string url = BuildRequestUrl();
  LOG(INFO) << "Request string:" << base::EscapeForLog(url);

  const HttpRequestInfo request(url, /*timeoutSeconds=*/0);
  HttpResponseInfoTag response;
  TakeLibraryReason();  // an earlier line explains nothing of this query
  // Without an answer the code stays 0; the library's reason is its last line.
  const HttpCappedResult result = HttpGetCapped(request, kMaxAnswerBytes, &response);
  LOG(INFO) << "Response code:" << response.responseCode;
  if (result == HttpCappedResult::kTransportError) {
    const std::string reason = TakeLibraryReason();
    LOG(ERROR) << "The update service gave no answer, no update is looked for"
               << (reason.empty() ? std::string(".") : " | " + reason);
    return;
  }
  if (response.responseCode != 200) {
    LOG(ERROR) << "The update service answered with the status " << response.responseCode
               << ", not 200; the answer is ignored.";
    return;
  }
  if (result == HttpCappedResult::kBodyTooLarge) {
    LOG(ERROR) << "The update answer is larger than " << kMaxAnswerBytes << " bytes; ignored.";
    return;
  }
  if (result == HttpCappedResult::kHeaderTooLarge) {
    LOG(ERROR) << "The update answer's header lines are larger than " << kCappedGetHeaderLimit
               << " bytes; ignored.";
    return;
  }
  LOG(INFO) << "Response string:" << base::EscapeForLog(response.body);
  if (signed_answers_ &&
      !VerifyAnswerSignature(keys_, RequestTargetOf(url), response.header, response.body)) {
    return;
  }
  ReadAnswer(response.body);
}

UpdateInfo UpdateQuery::GetUpdateInfo() const {
  return details_;
}

std::string UpdateQuery::Nonce() const {
  const auto nonce = parameters_.find("nonce");
  return nonce == parameters_.end() ? std::string() : nonce->second;
}

std::string UpdateQuery::BuildRequestUrl() const {
  std::string url = UrlEscape(endpoint_);
  url += '?';
  bool first = true;
  for (const auto& [key, value] : parameters_) {
    if (!first) {
      url += '&';
    }
    first = false;
    url += UrlEscape(key);
    url += '=';
    url += UrlEscape(value);
  }
  return url;
}

bool UpdateQuery::SetFreshNonce() {
  uint8_t nonce[kNonceBytes];
  if (!base::SecureRandomBytes(nonce)) {
    return false;
  }
  parameters_["nonce"] = HexEncode(nonce, sizeof(nonce));
  return true;
}

void UpdateQuery::ReadAnswer(const std::string& body) {
  const nlohmann::json answer = ParseJson(body);
  if (answer.is_discarded()) {
    LOG(ERROR) << base::EscapeForLog(body) << " is not valid json string.";
    return;
  }
  if (!answer.is_object()) {
    LOG(ERROR) << "It is not a valid dictionary value.";
    return;
  }
  const auto has_update = answer.find("hasUpdate");
  if (has_update == answer.end() || !has_update->is_boolean()) {
    LOG(ERROR) << "It is not a valid bool value.";
    return;
  }
  if (!has_update->get<bool>()) {
    LOG(INFO) << "There is no new version.";
    return;
  }
  const OfferRules rules{app_key_, parameters_.at("versionCode"), signed_answers_,
                         signed_releases_ ? &release_keys_ : nullptr};
  std::optional<uint64_t> file_size;
  if (!IsAcceptableOffer(answer, rules, &file_size)) {
    return;
  }
  if (const std::string* policy_id = StringMember(answer, "policyId")) {
    WritePolicyId(user_dir_, app_key_, *policy_id);
  }
  if (const std::string* version = StringMember(answer, "targetVersionCode")) {
    LOG(INFO) << "The new version is: " << base::EscapeForLog(*version);
    details_.target_version_code = *version;
    details_.offered = true;
  }
  if (const std::string* download_url = StringMember(answer, "downloadUrl")) {
    LOG(INFO) << "The download url is: " << base::EscapeForLog(*download_url);
    details_.download_url = *download_url;
    details_.offered = true;
  }
  if (const std::string* file_md5 = StringMember(answer, "fileMd5")) {
    details_.file_md5 = *file_md5;
    details_.offered = true;
  }
  if (const std::string* file_sha256 = StringMember(answer, "fileSha256")) {
    details_.file_sha256 = ToLowerCopy(*file_sha256);
    details_.offered = true;
  }
  if (file_size) {
    details_.file_size = *file_size;
    details_.offered = true;
  }
  ReadFieldMembers(answer, &details_);
}

std::string UpdateQuery::UrlEscape(const std::string& text) {
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (IsEscaped(byte)) {
      escaped += '%';
      escaped += kHexDigits[byte >> 4];
      escaped += kHexDigits[byte & 0x0F];
    } else {
      escaped += c;
    }
  }
  return escaped;
}
