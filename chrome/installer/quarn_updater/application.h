#ifndef CHROME_INSTALLER_QUARN_UPDATER_APPLICATION_H_
#define CHROME_INSTALLER_QUARN_UPDATER_APPLICATION_H_

#include <string>

#include "HttpClient/HttpTypes.h"
#include "chrome/installer/quarn_updater/update_query.h"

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
// The package could not be shown to be the one the update announced (no expected digest,
// or its MD5 differs); it was deleted without being run.
inline constexpr int kPackageNotVerified = 203;
// The installer could not be started, or did not end by itself (on POSIX: ended by a
// signal), so it has no exit code. Negative, so that it can never be an installer's code.
inline constexpr int kInstallerNotRun = -1;

// Downloads the package announced in `details` ("downloadUrl", expected MD5 in "fileMd5")
// to `user_dir`/`package_name` with the library's synchronous download, which needs
// HttpInit::InitHttp for downloads. An existing file of that name is not replaced. Returns
// the download's final task code: TaskSucceeded, TaskFileExists (a file was present and
// kept), or the failure. Without a "fileMd5" the package could never be verified, so
// nothing is downloaded and the result is TaskWaiting.
HttpTaskCode DownloadPackage(const UpdateInfo& details,
                             const std::string& user_dir,
                             const std::string& package_name);

// Installs what DownloadPackage left at `user_dir`/`package_name` (joined with the
// platform's separator, nothing added or removed), but only when `download_code` says a
// package is there and the file's MD5 matches `expected_md5` (hexadecimal, Base64 of the
// digest or Base64 of the hexadecimal text, any letter case). Returns the installer's exit
// code or one of the values above. The package is deleted once it was examined: after the
// installer ran, and when it failed the check.
int InstallPackage(HttpTaskCode download_code,
                   const std::string& user_dir,
                   const std::string& package_name,
                   const std::string& expected_md5);

// Runs the package at `package_path` with "--do-not-launch-chrome" and "--install-quiet",
// waits without a time limit for its end and deletes it. Returns its exit code,
// kPackageFileMissing when nothing is at the path (nothing deleted then), or
// kInstallerNotRun. Runs whatever is there: verifying it is the caller's job.
int RunInstaller(const std::u16string& package_path);

#endif  // CHROME_INSTALLER_QUARN_UPDATER_APPLICATION_H_
