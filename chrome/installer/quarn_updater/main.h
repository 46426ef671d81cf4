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
// Another updater, or the installer of an earlier run, runs; one line on standard error says
// which.
inline constexpr int kExitAlreadyRunning = 104;
// A required switch is missing (or --userDir is empty; one line on standard error names it),
// the appKey is refused (an ERROR line, which standard error gets too), or --help was asked
// for (the usage on standard output). --version prints the version and ends with 0.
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
  // The single-instance lock's name; tests that run side by side give each run its own.
  std::string single_instance_name = kSingleInstanceName;
};
// The shipped build's: kUpdateEndpointUrl, kUpdateServicePublicKeys, kReleasePublicKeys and
// BuiltInPackageLimits().
RunSettings BuiltInRunSettings();

// UpdaterMain with `settings` instead of the built-in ones. Only UpdaterMain (with the
// built-in values), the loopback test build and in-process tests against a local service call
// it; no input of a run can choose the endpoint, the keys or the limits.
int RunUpdater(int argc, const char16_t* const* argv, const RunSettings& settings);

// The exit code for the result of the install step (0, 50, 201, 202, 203, kInstallerNotRun,
// kInstallerStillRuns or another installer exit code); logs the ERROR line for results other
// than 0 and kInstallerStillRuns (whose line the install step wrote): "Unknown error code:"
// and the number, then a WARNING line "Install result N: " with InstallResultText. The
// browser is notified by the caller before, for 0 only.
int ExitCodeForInstallResult(int install_result);

// What an install result means, in a few words ("no package: ...", "package not verified:
// ...", "the installer's own exit code" for any number the updater does not make itself).
std::string InstallResultText(int install_result);

// Why the run may not use `app_key` (UTF-8) to name its files in the user-data directory
// ("<key>.txt", "<key>.exe"), or empty when it may: a key refused holds a path separator ('/'
// or '\\', on every platform), "..", a control character (C0, DEL, C1), or starts with a drive
// ("C:"). Every other character is kept: the service may rely on it, and the query's URL
// escaping carries it.
std::string WhyAppKeyIsRefused(std::string_view app_key);

#endif  // CHROME_INSTALLER_QUARN_UPDATER_MAIN_H_
