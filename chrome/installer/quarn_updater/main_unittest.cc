#include "chrome/installer/quarn_updater/main.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/scoped_log_capture.h"

namespace {

using quarn::test::LogLine;
using quarn::test::ScopedLogCapture;

TEST(ExitCodeForInstallResultTest, MapsResultsAndLogsFailures) {
  const struct {
    int install_result;
    int exit_code;
    std::string message;  // empty: nothing logged
  } cases[] = {
      {0, kExitUpdated, ""},
      {50, kExitNoUpdate, "Diff patch source is missing."},
      {3, kExitUpdateFailed, "Unknown error code:3"},
      {201, kExitUpdateFailed, "Unknown error code:201"},
      {202, kExitUpdateFailed, "Unknown error code:202"},
      {-1, kExitUpdateFailed, "Unknown error code:-1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.install_result);
    const ScopedLogCapture log;
    testing::internal::CaptureStderr();
    EXPECT_EQ(ExitCodeForInstallResult(c.install_result), c.exit_code);
    const std::string err = testing::internal::GetCapturedStderr();
    if (c.message.empty()) {
      EXPECT_EQ(log.Text(), "");
    } else {
      EXPECT_EQ(log.Lines(), (std::vector<LogLine>{{"ERROR", "main.cc", c.message}}));
      EXPECT_EQ(err, log.Text()) << "ERROR lines also go to standard error";
    }
  }
}

}  // namespace
