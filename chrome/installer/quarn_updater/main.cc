#include "chrome/installer/quarn_updater/main.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "HttpClient/HttpInit.h"
#include "HttpClient/HttpVersion.h"
#include "base/command_line.h"
#include "base/files/leftover_files.h"
#include "base/logging/log_escape.h"
#include "base/logging/logging.h"
#include "base/process/process_priority.h"
#include "base/process/single_instance_lock.h"
#include "chrome/installer/quarn_updater/application.h"
#include "chrome/installer/quarn_updater/install_report.h"
#include "chrome/installer/quarn_updater/installer_record.h"
#include "chrome/installer/quarn_updater/library_log.h"
#include "chrome/installer/quarn_updater/namedpipe_client.h"
#include "chrome/installer/quarn_updater/update_query.h"
#include "common/LowerCase.h"
#include "common/file_path.h"
#include "common/utf_string_conversions.h"
#include "updater_config.h"

namespace {

// What the browser told this run. The texts are UTF-8; the user-data directory is also kept
// as the browser gave it, for the log file path.
struct RunArguments {
  std::string app_key;
  std::string version_code;
  std::string user_dir;
  std::u16string user_dir_utf16;
};

constexpr char kUsage[] =
    "Usage: quarn_updater --appKey=KEY --versionCode=VERSION --userDir=DIR [--v=N]\n"
    "Asks the update service whether a newer build of the browser is offered, and installs it.\n"
    "  --appKey=KEY          the product line on the update service\n"
    "  --versionCode=VERSION the running build\n"
    "  --userDir=DIR         the browser's user-data directory: the log, the policy id and\n"
    "                        the package go there\n"
    "  --v=N                 log verbosity; -2 keeps only ERROR lines\n"
    "  --help                this text (exit code 105)\n"
    "  --version             the updater's version (exit code 0)\n"
    "Exit codes: 101 an update was installed, 102 no update was installed, 103 the update\n"
    "failed, 104 another updater (or its installer) runs, 105 a switch is missing or invalid.\n";

// The one line a run that ends before its log is open leaves on standard error, so that
// whoever started it by hand learns why.
void TellStandardError(const std::string& text) {
  const std::string line = "quarn_updater: " + text + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void TellStandardOutput(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

// Reads the three required switches; at the first one missing, false with `problem` naming
// it. A switch that is present with an empty value passes, except "userDir": the run keeps
// its files there, and an empty one would put them in the working directory and the
// file-system root instead.
bool ReadRequiredSwitches(const CommandLineSwitches& switches,
                          RunArguments* arguments,
                          std::string* problem) {
  for (const char* name : {"appKey", "versionCode", "userDir"}) {
    // The table holds names in lower case.
    if (!switches.IsPresent(ToLowerCopy(name))) {
      *problem = std::string("the switch --") + name + " is missing";
      return false;
    }
  }
  arguments->app_key = base::UTF16ToUTF8(switches.SwitchValue(ToLowerCopy("appKey")));
  arguments->version_code = base::UTF16ToUTF8(switches.SwitchValue(ToLowerCopy("versionCode")));
  arguments->user_dir_utf16 = switches.SwitchValue(ToLowerCopy("userDir"));
  arguments->user_dir = base::UTF16ToUTF8(arguments->user_dir_utf16);
  if (arguments->user_dir.empty()) {
    *problem = "the switch --userDir is empty";
    return false;
  }
  return true;
}

// Appends to the log in the user-data directory (or wherever the log facility falls back).
void StartUpdaterLog(const std::u16string& user_dir) {
  logging::SetLowestLogSeverity(logging::LOG_INFO);
  logging::LogSettings settings;
  settings.destinations = logging::LogToFile;
  settings.filePath = base::JoinPath(user_dir, kLogFileName);
  settings.startMode = logging::Append;
  settings.maxFileBytes = kLogFileMaxBytes;
  // Logging never stops the run: a log that cannot be written is no reason not to update.
  logging::StartLogging(settings);
  logging::SetLogLineItems(/*process_id=*/true, /*thread_id=*/true, /*timestamp=*/true,
                           /*tick_count=*/false);
}

// The switches are the caller's text: logged like text from the network.
void LogStartLines(const RunArguments& arguments) {
  LOG(INFO) << "appKey:" << base::EscapeForLog(arguments.app_key);
  LOG(INFO) << "current version:" << base::EscapeForLog(arguments.version_code);
  LOG(INFO) << "user data dir:" << base::EscapeForLog(arguments.user_dir);
}

// Tells the running browser that an upgrade waits. A browser that is not listening is not
// told; the installation stands either way.
void NotifyBrowser() {
  NamedPipeClient pipe(kBrowserPipeName);
  if (pipe.IsConnected()) {
    pipe.Send(kCheckUpgradeMessage);
    // Gives the browser time to read the message before the pipe goes away with this process.
    std::this_thread::sleep_for(std::chrono::seconds(2));
  }
  pipe.Close();
}

// Fetches and installs the update of `details` into the user-data directory; returns the
// install result.
int DownloadAndInstall(const UpdateInfo& details,
                       const RunArguments& arguments,
                       const PackageLimits& limits) {
  const PackageLocation package = PackageLocationIn(arguments.user_dir, arguments.app_key + ".exe");
  const HttpTaskCode download_code =
      DownloadPackage(details, package, limits.download, limits.max_bytes_without_size,
                      limits.default_bytes_per_second);
  return InstallPackage(download_code, package, PackageDigestsOf(details), limits.installer);
}

// A run killed between writing one of its files and renaming it over the old one leaves the
// temporary file behind; the next run, holding the lock, removes those of its own files.
void RemoveLeftoversOfCutOffRuns(const RunArguments& arguments) {
  const int removed = base::RemoveLeftoverTemporaries(
      base::UTF8ToUTF16(arguments.user_dir), {base::UTF8ToUTF16(arguments.app_key + ".txt"),
                                              base::UTF8ToUTF16(arguments.app_key + ".exe.udinfo"),
                                              base::UTF8ToUTF16(kInstallerRecordFileName)});
  if (removed > 0)
    LOG(INFO) << "Removed " << removed << " temporary files that a cut-off run left behind.";
}

// The run is background work: it gives way to what the user does. Called while the run has
// a single thread, since on Linux the priority is per thread and passes only to threads and
// processes started later (the library's threads, the installer).
void LowerPriority() {
  std::string what;
  if (base::LowerProcessPriority(&what)) {
    LOG(INFO) << "The updater runs at a lower priority: " << what << ".";
  } else {
    // The reason is the system's own text, which may end in a period of its own.
    LOG(WARNING) << "The updater's priority could not be lowered, it goes on | " << what;
  }
}

// Tells the service what became of its offer, when the answer asked for it ("reportUrl").
void ReportOutcome(const UpdateInfo& details,
                   const RunArguments& arguments,
                   const std::string& nonce,
                   int install_result) {
  if (details.report_url.empty())
    return;
  SendInstallReport(details.report_url, {arguments.app_key, arguments.version_code,
                                         details.target_version_code, install_result, nonce});
}

// A build without keys runs whatever its service, or whoever answers in its place, names: it
// says so at every run.
void WarnOfMissingKeys(const RunSettings& settings) {
  if (!settings.service_keys.empty())
    return;
  if (settings.release_keys.empty()) {
    LOG(WARNING) << "This build has no update service keys and no release keys: it takes "
                    "unsigned update answers and unsigned packages.";
  } else {
    LOG(WARNING) << "This build has no update service keys: it takes unsigned update answers.";
  }
}

}  // namespace

std::string WhyAppKeyIsRefused(std::string_view app_key) {
  const bool drive =
      app_key.size() >= 2 && app_key[1] == ':' &&
      ((app_key[0] >= 'A' && app_key[0] <= 'Z') || (app_key[0] >= 'a' && app_key[0] <= 'z'));
  if (drive)
    return "it starts with a drive";
  if (app_key.find("..") != std::string_view::npos)
    return "it holds \"..\"";
  size_t i = 0;
  while (i < app_key.size()) {
    char32_t c = 0;
    // Malformed UTF-8 cannot come from the UTF-16 switch; it would be no separator anyway.
    base::ReadUTF8CodePoint(app_key, &i, &c);
    // Both separators on every platform: a key means the same file name everywhere.
    if (c == '/' || c == '\\')
      return "it holds a path separator";
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
      return "it holds a control character";
  }
  return std::string();
}

std::string InstallResultText(int install_result) {
  switch (install_result) {
    case kInstallSucceeded:
      return "installed";
    case kDiffPatchSourceMissing:
      return "the installer found no source for its diff patch";
    case kPackageFileMissing:
      return "no package: nothing is at the package path";
    case kNoPackageToInstall:
      return "no package: the download did not end with one";
    case kPackageNotVerified:
      return "package not verified: it was not run";
    case kInstallerNotRun:
      return "the installer did not run to its end";
    case kInstallerStillRuns:
      return "the installer still runs at its time limit";
    default:
      return "the installer's own exit code";
  }
}

int ExitCodeForInstallResult(int install_result) {
  if (install_result == 0)
    return kExitUpdated;
  if (install_result == kInstallerStillRuns)
    return kExitUpdateFailed;  // its ERROR line is the installer step's
  if (install_result == kDiffPatchSourceMissing) {
    LOG(ERROR) << "Diff patch source is missing.";
    return kExitNoUpdate;
  }
  LOG(ERROR) << "Unknown error code:" << install_result;
  // The line above is the one every reader of these logs knows; the words come beside it.
  LOG(WARNING) << "Install result " << install_result << ": " << InstallResultText(install_result)
               << ".";
  return kExitUpdateFailed;
}

RunSettings BuiltInRunSettings() {
  return {kUpdateEndpointUrl, kUpdateServicePublicKeys, kReleasePublicKeys, BuiltInPackageLimits()};
}

int UpdaterMain(int argc, const char16_t* const* argv) {
  return RunUpdater(argc, argv, BuiltInRunSettings());
}

// One run, one pass, all on this thread. Every value of the run lives in this function and
// is released before it returns.
int RunUpdater(int argc, const char16_t* const* argv, const RunSettings& settings) {
  const CommandLineSwitches switches = CommandLineSwitches::ParseArguments(argc, argv);
  // Asked by a person, not the browser: answered at once, whatever else runs.
  if (switches.IsPresent("help")) {
    TellStandardOutput(kUsage);
    return kExitBadArguments;
  }
  if (switches.IsPresent("version")) {
    TellStandardOutput("quarn_updater " HTTPCLIENT_VERSION_STRING "\n");
    return 0;
  }

  // Only one updater per user. The lock is held until this function returns; a run that
  // could not create it goes on, as nobody is known to hold it.
  base::SingleInstanceLock instance_lock;
  const base::SingleInstanceLock::State lock_state =
      instance_lock.Acquire(settings.single_instance_name);
  if (lock_state == base::SingleInstanceLock::State::kHeldElsewhere) {
    TellStandardError("another updater of this user runs (exit code 104).");
    return kExitAlreadyRunning;
  }

  // The process-wide command line serves the log's "v"/"vmodule"; the run reads its own.
  InitProcessCommandLine();
  RunArguments arguments;
  std::string problem;
  if (!ReadRequiredSwitches(switches, &arguments, &problem)) {
    // Nothing logged: without a user-data directory there is no log to open.
    TellStandardError(problem + " (exit code 105); --help shows the usage.");
    return kExitBadArguments;
  }

  StartUpdaterLog(arguments.user_dir_utf16);
  // The key names the run's files in the user-data directory: one that could name a file
  // elsewhere ends the run before any file is touched. Its ERROR line is also the one line on
  // standard error.
  if (const std::string why = WhyAppKeyIsRefused(arguments.app_key); !why.empty()) {
    LOG(ERROR) << "The switch --appKey is refused, " << why
               << ": it could name a file outside the user data directory (exit code 105). "
                  "appKey:"
               << base::EscapeForLog(arguments.app_key);
    return kExitBadArguments;
  }
  if (lock_state == base::SingleInstanceLock::State::kUnavailable)
    LOG(WARNING) << "The single-instance lock is not available, the run goes on without it.";
  LowerPriority();
  if (lock_state == base::SingleInstanceLock::State::kAcquired)
    RemoveLeftoversOfCutOffRuns(arguments);

  // The lock ends with this process, but an installer may outlive it (left running at its time
  // limit, or its updater killed): its record keeps a second one from starting meanwhile.
  if (const std::optional<uint32_t> installer = EarlierInstallerStillRunning(arguments.user_dir)) {
    LOG(WARNING) << "An installer started by an earlier run still runs (process " << *installer
                 << "); this run does not update.";
    TellStandardError("an installer started by an earlier updater still runs (exit code 104).");
    return kExitAlreadyRunning;
  }

  // Made before the start lines and before the library: it reads the stored policy id and
  // the device MAC address and logs "Device Mac:".
  auto query = std::make_unique<UpdateQuery>(arguments.app_key, arguments.version_code,
                                             arguments.user_dir, settings.update_endpoint,
                                             settings.service_keys, settings.release_keys);
  LogStartLines(arguments);
  WarnOfMissingKeys(settings);

  // From here on every path ends with UnInit. The library's failure lines join the run's log.
  HttpInit::InitHttp(HttpCallback(), &KeepLibraryLogLine, InitAll);

  query->CheckForUpdate();
  const UpdateInfo update_info = query->GetUpdateInfo();
  int result = kExitNoUpdate;
  if (update_info.offered) {
    const int install_result = DownloadAndInstall(update_info, arguments, settings.package_limits);
    if (install_result == kInstallSucceeded)
      NotifyBrowser();
    result = ExitCodeForInstallResult(install_result);
    ReportOutcome(update_info, arguments, query->Nonce(), install_result);
  }

  // Tear-down: the library, then the lock (instance_lock), then the run's objects.
  HttpInit::UnInit();
  return result;
}
