/*
 * Turns the facts of a release into the exact bytes its signature covers. CanStateRelease goes
 * first and refuses facts that have no single clear spelling; ReleaseStatement then joins them
 * without checking anything itself.
 */
#include "chrome/installer/quarn_updater/release_statement.h"

#include <algorithm>
#include <string_view>

namespace {

constexpr size_t kMaxFieldLength = 256;

bool IsPrintableField(std::string_view text) {
  // Bytes from 0x80 up are refused whether char is signed or not: as negative values they fail the
  // lower bound, as positive ones the upper.
  return !text.empty() && text.size() <= kMaxFieldLength &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

bool IsLowerHexSha256(std::string_view text) {
  // Upper-case digits are refused, not converted: they would name the same digest but give
  // different statement bytes.
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

}  // namespace

bool CanStateRelease(const ReleaseFacts& facts, std::string* why) {
  if (!IsPrintableField(facts.app_key)) {
    *why = "the app key is not 1 to 256 printable ASCII characters";
    return false;
  }
  if (!IsPrintableField(facts.target_version)) {
    *why = "the version is not 1 to 256 printable ASCII characters";
    return false;
  }
  if (!IsLowerHexSha256(facts.file_sha256)) {
    *why = "the SHA-256 is not 64 lower-case hex digits";
    return false;
  }
  if (facts.file_size == 0) {
    *why = "the size is 0";
    return false;
  }
  return true;
}

std::string ReleaseStatement(const ReleaseFacts& facts) {
  // Field order, spelling and the final line feed are all signed; changing any of them makes
  // existing signatures fail.
  std::string statement = "quarn-release-statement\n";
  statement += "appKey:" + facts.app_key + "\n";
  statement += "targetVersionCode:" + facts.target_version + "\n";
  statement += "fileSha256:" + facts.file_sha256 + "\n";
  statement += "fileSize:" + std::to_string(facts.file_size) + "\n";
  statement += facts.rollback ? "rollback:true\n" : "rollback:false\n";
  return statement;
}
