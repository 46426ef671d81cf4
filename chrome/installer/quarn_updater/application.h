#ifndef CHROME_INSTALLER_QUARN_UPDATER_APPLICATION_H_
#define CHROME_INSTALLER_QUARN_UPDATER_APPLICATION_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "HttpClient/HttpTypes.h"
#include "chrome/installer/quarn_updater/update_info.h"

// Results of InstallPackage besides the installer's own exit code. The run treats every
// value but 0 and kDiffPatchSourceMissing as a failed update, so values of the updater's
// own that equal an installer exit code need not be told apart.
inline constexpr int kInstallSucceeded = 0;
// The installer found no source for its diff patch.
inline constexpr int kDiffPatchSourceMissing = 50;
// Nothing is at the package path.
inline constexpr int kPackageFileMissing = 201;
// The download did not end with a package.
inline constexpr int kNoPackageToInstall = 202;
// The package could not be shown to be the one the update announced (no expected digest, a
// digest that differs, or a file that is not this user's own plain file); it was not run.
inline constexpr int kPackageNotVerified = 203;
// The installer could not be started or did not end by itself (on POSIX: ended by a signal),
// so it has no exit code. Negative, so that it can never be an installer's code.
inline constexpr int kInstallerNotRun = -1;
// The installer still ran at its time limit: it goes on, and the run stopped waiting for it.
// It is never ended from here, since an installer cut off midway leaves a half-installed
// browser; its record keeps later runs from starting another (installer_record.h).
inline constexpr int kInstallerStillRuns = -2;

// What the update announced about its package: "fileMd5" (hexadecimal, Base64 of the digest
// or Base64 of the hexadecimal text) and "fileSha256" (hexadecimal), any letter case; empty
// when not given. `size` is "fileSize", 0 when not given.
struct PackageDigests {
  std::string md5;
  std::string sha256;
  uint64_t size = 0;
};
PackageDigests PackageDigestsOf(const UpdateInfo& details);

// Bounds of the two steps that wait on others.
struct PackageLimits {
  // Overall time limits.
  std::chrono::milliseconds download;
  std::chrono::milliseconds installer;
  // The largest package downloaded when the update names no "fileSize".
  uint64_t max_bytes_without_size;
  // The package download's receive rate when the update names no "maxBytesPerSecond"; 0:
  // none.
  uint64_t default_bytes_per_second = 0;
};
// The limits built into the updater (CMake cache variables PACKAGE_DOWNLOAD_TIME_LIMIT_SECONDS,
// INSTALLER_TIME_LIMIT_SECONDS and PACKAGE_MAX_BYTES).
PackageLimits BuiltInPackageLimits();

// Room the download leaves on the user directory's disk beyond the package itself, for the
// installer and everything else the user does meanwhile.
inline constexpr uint64_t kDiskMarginBytes = 64ull * 1024 * 1024;

// Where the package goes: a file of the user-data directory. `path` is the two joined once,
// as text with the platform's separator between them (nothing added or removed), and it is
// the path that the download writes, the installation checks and starts, and the log shows.
struct PackageLocation {
  std::string user_dir;
  std::string file_name;
  std::string path;
};
PackageLocation PackageLocationIn(const std::string& user_dir, const std::string& file_name);

// Downloads the package announced in `details` ("downloadUrl") to `package.path` with the
// library's synchronous download, which needs HttpInit::InitHttp for downloads and
// checks "fileMd5" when given. An existing file of that name is not replaced. A download
// still running after `time_limit` is stopped (ERROR line) and ends as TaskStopped. The file
// never grows past "fileSize", or `max_bytes_without_size` when the update names none: a
// larger one is removed (ERROR line) and ends as TaskFailed, as does a download for which the
// disk has no room (the package's size and kDiskMarginBytes). Returns the download's final
// task code: TaskSucceeded, TaskFileExists (a file was present and kept), or the failure.
// With neither "fileMd5" nor "fileSha256" the package could never be verified, so nothing is
// downloaded and the result is TaskWaiting.
//
// The download keeps to "maxBytesPerSecond", or `default_bytes_per_second` when the update
// names none (0: no bound), and tries the mirrors of "downloadUrls" in order after
// "downloadUrl" when a host fails (refused, an error after its retries, TLS, bytes that are
// not the file), with one WARNING line for each switch.
HttpTaskCode DownloadPackage(
    const UpdateInfo& details,
    const PackageLocation& package,
    std::chrono::milliseconds time_limit = BuiltInPackageLimits().download,
    uint64_t max_bytes_without_size = BuiltInPackageLimits().max_bytes_without_size,
    uint64_t default_bytes_per_second = BuiltInPackageLimits().default_bytes_per_second);

// Installs what DownloadPackage left at `package.path`, but only when `download_code` says a
// package is there and the package matches every digest in `expected` (at least one must be
// given) and, when it gives one, its size. The file is opened once, checked, read for its
// digests and started as that same open file (see base::ProgramFile), so nothing can replace
// it in between. Returns the installer's exit code or one of the values above. The package
// is deleted once it was examined: after the installer ran, and when it failed a check.
int InstallPackage(
    HttpTaskCode download_code,
    const PackageLocation& package,
    const PackageDigests& expected,
    std::chrono::milliseconds installer_time_limit = BuiltInPackageLimits().installer);

// For tests: `hook` runs after the package was checked and right before it is started; an
// empty one removes it.
void SetInstallerStartHookForTesting(std::function<void()> hook);

#endif  // CHROME_INSTALLER_QUARN_UPDATER_APPLICATION_H_
