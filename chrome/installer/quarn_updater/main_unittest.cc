/*
 * Checks two decisions of the updater, row by row from tables: which exit code and log lines an
 * install result leads to, and which app keys are refused and for what reason. The expected
 * wording is compared whole, so changing a message means changing its row here. In the first test
 * a new log capture and a new capture of standard error surround every call, which keeps the rows
 * independent; the second compares returned strings only.
 */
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
    std::string words;    // of the WARNING line that follows it; empty: none
  } cases[] = {
      {0, kExitUpdated, "", ""},
      {50, kExitNoUpdate, "Diff patch source is missing.", ""},
      {3, kExitUpdateFailed, "Unknown error code:3", "the installer's own exit code"},
      {201, kExitUpdateFailed, "Unknown error code:201",
       "no package: nothing is at the package path"},
      {202, kExitUpdateFailed, "Unknown error code:202",
       "no package: the download did not end with one"},
      {203, kExitUpdateFailed, "Unknown error code:203", "package not verified: it was not run"},
      {-1, kExitUpdateFailed, "Unknown error code:-1", "the installer did not run to its end"},
      {kInstallerStillRuns, kExitUpdateFailed, "", ""},  // the installer step's line says it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.install_result);
    const ScopedLogCapture log;
    testing::internal::CaptureStderr();
    EXPECT_EQ(ExitCodeForInstallResult(c.install_result), c.exit_code);
    const std::string err = testing::internal::GetCapturedStderr();
    if (c.message.empty()) {
      EXPECT_EQ(log.Text(), "");
      continue;
    }
    std::vector<LogLine> expected = {{"ERROR", "main.cc", c.message}};
    // Result 203 expects two entries, the ERROR and then "Install result 203: package not
    // verified: it was not run."; result 50 expects the ERROR alone.
    if (!c.words.empty()) {
      expected.push_back(
          {"WARNING", "main.cc",
           "Install result " + std::to_string(c.install_result) + ": " + c.words + "."});
    }
    EXPECT_EQ(log.Lines(), expected);
    // The cut keeps the first log line with its newline, so a WARNING that also reached standard
    // error would fail the row.
    EXPECT_EQ(err, log.Text().substr(0, log.Text().find('\n') + 1))
        << "the ERROR line also goes to standard error";
  }
}

TEST(WhyAppKeyIsRefusedTest, RefusesWhatCouldLeaveTheUserDirectory) {
  const struct {
    // Being a std::string, it keeps all three bytes of the row with an embedded NUL.
    std::string app_key;
    std::string why;  // empty: taken
  } cases[] = {
      {"stable", ""},
      {"", ""},                              // the files are ".txt" and ".exe" in the directory
      {"beta-2.0_x86 (canary)+%&=?*~", ""},  // the URL escaping carries the rest
      {"caf\xC3\xA9 \xE2\x82\xAC", ""},      // non-ASCII letters
      {"a.b", ""},                           // one dot is no parent
      {"stable:x", ""},                      // a colon past the start names no drive
      {"../escaped", "it holds \"..\""},
      {"..", "it holds \"..\""},
      {"a..b", "it holds \"..\""},
      {"sub/key", "it holds a path separator"},
      {"/etc/key", "it holds a path separator"},
      {"sub\\key", "it holds a path separator"},  // on POSIX too: one rule everywhere
      {"C:key", "it starts with a drive"},
      {"z:", "it starts with a drive"},
      {"key\n[1:1:0101/000000.000:ERROR:main.cc(1)] forged", "it holds a control character"},
      {std::string("a\0b", 3), "it holds a control character"},
      {"tab\there", "it holds a control character"},
      {"del\x7F", "it holds a control character"},
      {"csi\xC2\x9B", "it holds a control character"},  // C1
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.app_key);
    // Rows that break several rules pin the order of the checks: "../escaped" must be reported for
    // its dots, not its separator, and the key with a newline and a slash for its control
    // character.
    EXPECT_EQ(WhyAppKeyIsRefused(c.app_key), c.why);
  }
}

}  // namespace
