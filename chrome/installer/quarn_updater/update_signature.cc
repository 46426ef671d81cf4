/*
 * Decides whether an update answer may be used. VerifyAnswerSignature drives the path:
 * FindAnswerSignature picks the signature line out of the raw header text, ParseSignatureValue
 * splits and decodes it, its key id selects one key from the list built by ParseUpdateServiceKeys,
 * and the ECDSA check runs over the bytes of SignedAnswerMessage. RequestTargetOf gives the
 * request target in the form that is signed. No state is kept between calls; whatever the parsers
 * return is stored in the caller's objects.
 */
#include "chrome/installer/quarn_updater/update_signature.h"

#include <algorithm>
#include <iterator>

#include "base/crypto/signature_verifier.h"
#include "base/logging/log_escape.h"
#include "base/logging/logging.h"
#include "common/Hex.h"
#include "common/LowerCase.h"

namespace {

// What every DER SubjectPublicKeyInfo of a P-256 key starts with: the algorithm (EC public
// key, curve prime256v1) and the header of the bit string that holds the point.
constexpr uint8_t kP256SpkiPrefix[] = {0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86, 0x48,
                                       0xce, 0x3d, 0x02, 0x01, 0x06, 0x08, 0x2a, 0x86, 0x48,
                                       0xce, 0x3d, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00};
constexpr size_t kMaxKeyIdLength = 32;

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
    text.remove_suffix(1);
  return text;
}

// The next item of `text` up to `separator` (all of it when there is none); `text` keeps
// what follows the separator.
std::string_view NextItem(std::string_view* text, char separator) {
  const size_t end = text->find(separator);
  const std::string_view item = text->substr(0, end);
  // With no separator the whole rest is the item and `text` ends up empty, which ends the loops of
  // the callers. "a;b" yields "a" and leaves "b"; the next call yields "b" and leaves nothing.
  text->remove_prefix(end == std::string_view::npos ? text->size() : end + 1);
  return item;
}

bool ParseKey(std::string_view entry, UpdateServiceKey* key, std::string* error) {
  const size_t equals = entry.find('=');
  if (equals == std::string_view::npos) {
    *error = "a key is not written ID=HEX";
    return false;
  }
  const std::string_view id = entry.substr(0, equals);
  if (!IsValidKeyId(id)) {
    *error = "the key id \"" + base::EscapeForLog(id) + "\" is not 1 to 32 of A-Z a-z 0-9 . _ -";
    return false;
  }
  std::vector<uint8_t> der;
  // The size is compared before the prefix because std::equal reads 26 bytes of `der` without
  // knowing its end. The 26 prefix bytes and the 65 of the point make the 91 expected.
  if (!HexDecode(entry.substr(equals + 1), &der) ||
      der.size() != std::size(kP256SpkiPrefix) + base::kP256PublicKeySize ||
      !std::equal(std::begin(kP256SpkiPrefix), std::end(kP256SpkiPrefix), der.begin())) {
    *error = "the key " + std::string(id) + " is not a P-256 public key in DER hex";
    return false;
  }
  key->id = id;
  key->point.assign(der.begin() + std::size(kP256SpkiPrefix), der.end());
  return true;
}

}  // namespace

// None of the separators `=`, `;` and `:` is allowed, so cutting an entry or a signature value at
// its first separator cannot split a valid id.
bool IsValidKeyId(std::string_view id) {
  if (id.empty() || id.size() > kMaxKeyIdLength)
    return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
  });
}

bool ParseUpdateServiceKeys(std::string_view text, UpdateServiceKeys* keys, std::string* error) {
  keys->clear();
  while (!text.empty()) {
    UpdateServiceKey key;
    if (!ParseKey(NextItem(&text, ';'), &key, error)) {
      keys->clear();
      return false;
    }
    for (const UpdateServiceKey& known : *keys) {
      // Ids are compared with case, so "k1" and "K1" are two keys. A repeated id refuses the whole
      // list: VerifyAnswerSignature takes the first key with a matching id and would never try the
      // second.
      if (known.id == key.id) {
        *error = "the key id " + key.id + " is listed twice";
        keys->clear();
        return false;
      }
    }
    keys->push_back(std::move(key));
  }
  return true;
}

SignatureHeaderState FindAnswerSignature(std::string_view header_lines,
                                         AnswerSignature* signature,
                                         std::string* value) {
  const std::string name = ToLowerCopy(kAnswerSignatureHeader) + ":";
  int found = 0;
  while (!header_lines.empty()) {
    std::string_view line = NextItem(&header_lines, '\n');
    if (!line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    // A status line starts the next response; only the last one's header lines count.
    if (line.substr(0, 5) == "HTTP/") {
      found = 0;
      value->clear();
      continue;
    }
    // `name` ends in the colon and is compared from the start of the line, so neither
    // "X-Quarn-Update-Signature:" nor a longer name with the same beginning matches.
    if (line.size() >= name.size() && ToLowerCopy(line.substr(0, name.size())) == name) {
      ++found;
      *value = TrimBlanks(line.substr(name.size()));
    }
  }
  if (found == 0)
    return SignatureHeaderState::kMissing;
  // Two equal lines are refused as well, before anything is parsed, so `signature` is left
  // untouched.
  if (found > 1)
    return SignatureHeaderState::kRepeated;

  return ParseSignatureValue(*value, signature) ? SignatureHeaderState::kFound
                                                : SignatureHeaderState::kMalformed;
}

bool ParseSignatureValue(std::string_view value, AnswerSignature* signature) {
  const std::string_view key_id = NextItem(&value, ':');
  // Without a colon the whole value is taken as the id and nothing is left to decode, so the check
  // fails. On failure `key_id` is unchanged, but `signature` may already hold bytes of the wrong
  // length.
  if (!IsValidKeyId(key_id) || !HexDecode(value, &signature->signature) ||
      signature->signature.size() != base::kP256SignatureSize) {
    return false;
  }
  signature->key_id = key_id;
  return true;
}

std::string SignedAnswerMessage(std::string_view request_target, std::string_view body) {
  // The fixed first line ties a signature to this use: one made over bytes that begin otherwise
  // does not verify here. Target "/u?a=1" and body "{}" give "quarn-update-answer\n/u?a=1\n{}".
  std::string message = "quarn-update-answer\n";
  message += request_target;
  message += '\n';
  message += body;
  return message;
}

std::string RequestTargetOf(std::string_view url) {
  const size_t scheme_end = url.find("://");
  const size_t authority = scheme_end == std::string_view::npos ? 0 : scheme_end + 3;
  const size_t target = url.find_first_of("/?", authority);
  if (target == std::string_view::npos)
    return "/";
  // Appended rather than "/" + ...: GCC 12 warns falsely (-Wrestrict) about that form at -O3.
  std::string request_target = url[target] == '?' ? "/" : "";
  request_target.append(url.substr(target));
  return request_target;
}

bool VerifyAnswerSignature(const UpdateServiceKeys& keys,
                           std::string_view request_target,
                           std::string_view header_lines,
                           std::string_view body) {
  AnswerSignature signature;
  std::string value;
  switch (FindAnswerSignature(header_lines, &signature, &value)) {
    case SignatureHeaderState::kMissing:
      LOG(ERROR) << "The update answer carries no signature; ignored.";
      return false;
    case SignatureHeaderState::kRepeated:
      LOG(ERROR) << "The update answer carries more than one signature; ignored.";
      return false;
    case SignatureHeaderState::kMalformed:
      // The value is raw text from the network that failed to parse, hence the escaping.
      LOG(ERROR) << "The update answer's signature is malformed: " << base::EscapeForLog(value)
                 << "; ignored.";
      return false;
    case SignatureHeaderState::kFound:
      break;
  }
  // Just the key named by the answer is tried, not the others in turn. With an empty `keys` even a
  // well-formed signature ends here as unknown.
  const auto key = std::find_if(keys.begin(), keys.end(), [&](const UpdateServiceKey& known) {
    return known.id == signature.key_id;
  });
  if (key == keys.end()) {
    LOG(ERROR) << "The update answer is signed with the unknown key "
               << base::EscapeForLog(signature.key_id) << "; ignored.";
    return false;
  }
  if (!base::VerifyEcdsaP256Sha256(key->point, SignedAnswerMessage(request_target, body),
                                   signature.signature)) {
    LOG(ERROR) << "The update answer's signature does not verify with the key " << key->id
               << "; ignored.";
    return false;
  }
  LOG(INFO) << "The update answer is signed with the key " << key->id << ".";
  return true;
}
