#ifndef CHROME_INSTALLER_QUARN_UPDATER_UPDATE_UTILS_H_
#define CHROME_INSTALLER_QUARN_UPDATER_UPDATE_UTILS_H_

// The policy-id store: the last policy id that the update service handed out, kept per
// product line (appKey) in a small file in the user-data directory and sent back with the
// next query. The file holds exactly the id's bytes, nothing else.

#include <cstddef>
#include <string>

// Number of bytes of the stored id that are ever read back.
inline constexpr size_t kPolicyIdReadLimit = 100;

// userDir, the platform's path separator, appKey and ".txt", joined as text: nothing is
// added or removed, so a userDir that already ends in a separator gives a doubled one.
std::string PolicyIdFilePath(const std::string& user_dir, const std::string& app_key);

// The stored id: at most the first kPolicyIdReadLimit bytes of the file, cut at the first
// zero byte. The empty text, with a WARNING, when the file cannot be opened or read (always
// so on the first run); an empty file gives the empty text silently.
std::string ReadPolicyId(const std::string& user_dir, const std::string& app_key);

// Replaces the file with one holding `policy_id` (an empty id leaves an empty file), written
// beside it and renamed over it, so a link there is replaced rather than followed and a
// reader never sees half an id. A file that cannot be written completely is logged as an
// ERROR; the caller is not told.
void WritePolicyId(const std::string& user_dir,
                   const std::string& app_key,
                   const std::string& policy_id);

#endif  // CHROME_INSTALLER_QUARN_UPDATER_UPDATE_UTILS_H_
