#ifndef CHROME_INSTALLER_QUARN_UPDATER_UPDATE_INFO_H_
#define CHROME_INSTALLER_QUARN_UPDATER_UPDATE_INFO_H_

#include <cstdint>
#include <string>
#include <vector>

// What one update query found: the offer of an accepted answer, each member as the update
// query checked it (update_query.h), for the download, the installation and the report.
//
// Every member has an initializer, so that a designated initializer may leave any out.
struct UpdateInfo {
  // The answer offered an update, it was accepted, and it named at least one of the members
  // below. False: no update is offered (every member is then empty).
  bool offered = false;
  std::string target_version_code{};  // "targetVersionCode" as the answer gave it
  std::string download_url{};         // "downloadUrl"
  // "downloadUrls": the mirrors, in the answer's order, each an http(s) URL; at most 8.
  std::vector<std::string> mirror_urls{};
  std::string file_md5{};             // "fileMd5" as the answer gave it
  std::string file_sha256{};          // "fileSha256": 64 lower-case hex digits
  uint64_t file_size = 0;             // "fileSize" in bytes; 0: not named
  uint64_t max_bytes_per_second = 0;  // "maxBytesPerSecond"; 0: not named
  std::string report_url{};           // "reportUrl": an http(s) URL

  bool operator==(const UpdateInfo&) const = default;
};

#endif  // CHROME_INSTALLER_QUARN_UPDATER_UPDATE_INFO_H_
