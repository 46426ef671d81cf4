#include "chrome/installer/quarn_updater/main.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "base/logging.h"
#include "base/utf_string_conversions.h"
#include "testing/scoped_temp_dir.h"

namespace {

using quarn::test::ReadFileToString;
using quarn::test::ScopedTempDir;
using quarn::test::WriteStringToFile;

TEST(ExitCodeForInstallResultTest, MapsResultsAndLogsFailures) {
  ScopedTempDir dir;
  logging::LogSettings settings;
  settings.filePath = base::UTF8ToUTF16(dir.Append("install.log"));
  ASSERT_TRUE(logging::StartLogging(settings));
  logging::SetLogLineItems(false, false, false, false);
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
    ASSERT_TRUE(logging::StartLogging(settings));  // reopen after the truncation below
    testing::internal::CaptureStderr();
    EXPECT_EQ(ExitCodeForInstallResult(c.install_result), c.exit_code);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string log = ReadFileToString(dir.Append("install.log"));
    if (c.message.empty()) {
      EXPECT_EQ(log, "");
    } else {
      const std::regex line(R"(\[ERROR:main\.cc\(\d+\)\] )" + c.message + "\n");
      EXPECT_TRUE(std::regex_match(log, line)) << log;
      EXPECT_EQ(err, log) << "ERROR lines also go to standard error";
    }
    ASSERT_TRUE(WriteStringToFile(dir.Append("install.log"), ""));
  }
}

}  // namespace
