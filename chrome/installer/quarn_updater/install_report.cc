#include "chrome/installer/quarn_updater/install_report.h"

#include <nlohmann/json.hpp>

#include "HttpClient/HttpTypes.h"
#include "HttpClient/implement/UpdaterAccess.h"
#include "base/logging/log_escape.h"
#include "base/logging/logging.h"
#include "chrome/installer/quarn_updater/application.h"

namespace {

// The service's answer to a report is read only to be dropped.
constexpr size_t kMaxReportAnswerBytes = 64 * 1024;

}  // namespace

const char* InstallOutcomeWord(int install_result) {
  switch (install_result) {
    case kInstallSucceeded:
      return "installed";
    case kNoPackageToInstall:
      return "downloadFailed";
    case kPackageFileMissing:
    case kPackageNotVerified:
      return "packageRefused";
    case kInstallerStillRuns:
      return "installerStillRuns";
    // Every value without a case above is taken for an installer's exit code, so 3 and 50 both
    // give "installerFailed". A new result code of the updater's own needs a case here, or it is
    // reported as an installer's failure.
    default:
      return "installerFailed";
  }
}

std::string InstallReportBody(const InstallReport& report) {
  nlohmann::json body = {
      {"appKey", report.app_key},
      {"versionCode", report.version_code},
      {"targetVersionCode", report.target_version},
      {"outcome", InstallOutcomeWord(report.install_result)},
      {"installResult", report.install_result},
  };
  if (!report.nonce.empty())
    body["nonce"] = report.nonce;
  // Text from the command line and the answer need not be UTF-8: it is sent with its bad
  // bytes replaced rather than not at all.
  return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void SendInstallReport(const std::string& report_url, const InstallReport& report) {
  HttpRequestInfo request(report_url, 0);
  request.headers = {{"Content-Type", "application/json"}};
  request.postData = InstallReportBody(report);
  HttpResponseInfoTag response;
  const HttpCappedResult result =
      HttpRequestCapped("POST", request, kMaxReportAnswerBytes, kReportTimeLimitSeconds, &response);
  const char* outcome = InstallOutcomeWord(report.install_result);
  // A transport error fails whatever the status says. Otherwise the status decides: 204 counts as
  // sent, 500 does not.
  if (result != HttpCappedResult::kTransportError && response.responseCode >= 200 &&
      response.responseCode < 300) {
    LOG(INFO) << "The install report (" << outcome << ") was sent to "
              << base::EscapeForLog(report_url);
    return;
  }
  LOG(WARNING) << "The install report (" << outcome << ") could not be sent to "
               << base::EscapeForLog(report_url) << ", response code:" << response.responseCode;
}
