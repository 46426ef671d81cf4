#ifndef CHROME_INSTALLER_QUARN_UPDATER_INSTALL_REPORT_H_
#define CHROME_INSTALLER_QUARN_UPDATER_INSTALL_REPORT_H_

// The install report: when an answer names a "reportUrl", the run tells the service what
// became of its offer, so that a release team sees outcomes, not only offers. One POST of a
// small JSON object, at most kReportTimeLimitSeconds, one attempt; it never changes the run's
// exit code.

#include <string>

inline constexpr long kReportTimeLimitSeconds = 10;

struct InstallReport {
  std::string app_key;
  std::string version_code;
  // As the answer gave it; empty when it gave none.
  std::string target_version;
  // InstallPackage's result: 0, an installer's exit code, or one of the updater's own.
  int install_result = 0;
  // The query's nonce in a build with answer keys (ties the report to its signed answer);
  // empty otherwise, and then not sent.
  std::string nonce;
};

// The outcome of `install_result` as one word: "installed", "installerFailed",
// "installerStillRuns", "packageRefused" or "downloadFailed".
const char* InstallOutcomeWord(int install_result);

// The body: {"appKey":..,"versionCode":..,"targetVersionCode":..,"outcome":..,
// "installResult":N[,"nonce":..]}.
std::string InstallReportBody(const InstallReport& report);

// Sends the report to `report_url` (an http or https URL; needs HttpInit::InitHttp). Logs one
// INFO line when the service took it (a 2xx status), one WARNING line otherwise.
void SendInstallReport(const std::string& report_url, const InstallReport& report);

#endif  // CHROME_INSTALLER_QUARN_UPDATER_INSTALL_REPORT_H_
