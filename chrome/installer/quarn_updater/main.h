#ifndef CHROME_INSTALLER_QUARN_UPDATER_MAIN_H_
#define CHROME_INSTALLER_QUARN_UPDATER_MAIN_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "chrome/installer/quarn_updater/application.h"  // install results

// Exit codes of the updater.
inline constexpr int kExitUpdated = 101;
inline constexpr int kExitNoUpdate = 102;
inline constexpr int kExitUpdateFailed = 103;
inline constexpr int kExitAlreadyRunning = 104;
inline constexpr int kExitBadArguments = 105;

// Name of the lock that keeps a second updater of the same user from running.
inline constexpr char kSingleInstanceName[] = "QuarnUpdater_ToAvoidDuplicateInstance";
// File name of the log in the user-data directory.
inline constexpr char16_t kLogFileName[] = u"quarn_browser_updater.log";
// Size at which the log starts afresh; the full one is kept as "quarn_browser_updater.log.old"
// (one older file, replaced each time).
inline constexpr uint64_t kLogFileMaxBytes = 1024 * 1024;

// The whole run of the updater, as the platform's entry point hands it the UTF-16 argument
// vector. Returns one of the exit codes above.
int UpdaterMain(int argc, const char16_t* const* argv);

// What a build fixes for every run of it.
struct RunSettings {
  std::string update_endpoint;
  // Key lists, "ID=HEX;..." (see UpdateQuery); empty: none.
  std::string service_keys;
  std::string release_keys;
  PackageLimits package_limits;
};
// The shipped build's: kUpdateEndpointUrl, kUpdateServicePublicKeys, kReleasePublicKeys and
// BuiltInPackageLimits().
RunSettings BuiltInRunSettings();

// UpdaterMain with `settings` instead of the built-in ones. Only UpdaterMain (with the
// built-in values), the loopback test build and in-process tests against a local service call
// it; no input of a run can choose the endpoint, the keys or the limits.
int RunUpdater(int argc, const char16_t* const* argv, const RunSettings& settings);

// The exit code for the result of the install step (0, 50, 201, 202, kInstallerStillRuns or
// another installer exit code); logs the ERROR line for results other than 0 and
// kInstallerStillRuns (whose line the install step wrote). The browser is notified by the
// caller before, for 0 only.
int ExitCodeForInstallResult(int install_result);

#endif  // CHROME_INSTALLER_QUARN_UPDATER_MAIN_H_
