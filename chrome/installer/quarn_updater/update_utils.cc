/*
 * Keeps the policy id of each app key in a text file in the user directory, so that one run can
 * send the id an earlier run stored. Failures are logged and not reported to the caller.
 */
#include "chrome/installer/quarn_updater/update_utils.h"

#include <cstring>

#include "base/logging/log_escape.h"
#include "base/logging/logging.h"
#include "chrome/installer/quarn_updater/update_utils_platform.h"
#include "common/atomic_file.h"
#include "common/file_path.h"
#include "common/utf_string_conversions.h"

std::string PolicyIdFilePath(const std::string& user_dir, const std::string& app_key) {
  return base::JoinWithSeparator(user_dir, app_key + ".txt");
}

// At most kPolicyIdReadLimit bytes are read, so a longer id comes back cut although its file holds
// it whole.
std::string ReadPolicyId(const std::string& user_dir, const std::string& app_key) {
  char buffer[kPolicyIdReadLimit] = {};
  size_t bytes_read = 0;
  if (!ReadFileOnce(PolicyIdFilePath(user_dir, app_key), buffer, sizeof(buffer), &bytes_read)) {
    LOG(WARNING) << "It may be an error, or there is no file save policyId for first update query.";
    return std::string();
  }
  // An id with a zero byte is stored whole but read back only up to that byte.
  const void* zero = std::memchr(buffer, '\0', bytes_read);
  // For the five bytes "ab\0cd" the zero is at offset 2 and the result is "ab".
  const size_t length =
      zero ? static_cast<size_t>(static_cast<const char*>(zero) - buffer) : bytes_read;
  return std::string(buffer, length);
}

void WritePolicyId(const std::string& user_dir,
                   const std::string& app_key,
                   const std::string& policy_id) {
  const std::string path = PolicyIdFilePath(user_dir, app_key);
  std::u16string wide_path;
  // A path that is not valid UTF-8 ends in the same ERROR line as a failed write.
  if (!base::UTF8ToUTF16(path, &wide_path) || !base::WriteFileAtomically(wide_path, policy_id)) {
    LOG(ERROR) << "Write policyId failed:" << base::EscapeForLog(path);
  }
}
