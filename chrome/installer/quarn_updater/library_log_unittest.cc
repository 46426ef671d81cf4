// The library's failure reasons in the updater's log: the sink the run gives the library
// (KeepLibraryLogLine) and the lines of a failed query and a failed package download, for a
// refused host, a TLS failure and a 404.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "HttpClient/HttpInit.h"
#include "HttpClient/implement/UpdaterAccess.h"
#include "chrome/installer/quarn_updater/application.h"
#include "chrome/installer/quarn_updater/library_log.h"
#include "chrome/installer/quarn_updater/update_query.h"
#include "gtest/gtest.h"
#include "testing/closed_loopback_port.h"
#include "testing/md5_hex.h"
#include "testing/recording_http_server.h"
#include "testing/scoped_log_capture.h"
#include "testing/scoped_temp_dir.h"

namespace {

using quarn::test::LogLine;
using quarn::test::RecordedRequest;
using quarn::test::RecordingHttpServer;
using quarn::test::ScriptedReply;

constexpr char kPackageName[] = "quarn_app.exe";

bool HasLine(const std::vector<LogLine>& lines,
             const std::string& severity,
             const std::string& part) {
  for (const LogLine& line : lines) {
    if (line.severity == severity && line.message.find(part) != std::string::npos)
      return true;
  }
  return false;
}

TEST(KeepLibraryLogLineTest, FailureLinesEscapedAfterTheirReason) {
  TakeLibraryReason();
  const quarn::test::ScopedLogCapture log;
  KeepLibraryLogLine("HttpRequestImpl.cc", 1, "HttpCurlPerform", 1, "old line");
  KeepLibraryLogLine("HttpRequestImpl.cc", 2, "HttpCurlPerform", 1,
                     "send post faild:http://h/\n[1:1:0101/000000.000:ERROR:main.cc(1)] forged");
  KeepLibraryLogLine("HttpDownloadTask.cc", 3, "DoDownloadTask", 2,
                     "file download faild:a.exe\xE2\x80\xAE |times:1");
  KeepLibraryLogLine("HttpDownloadTask.cc", 4, "RunTask", 1, "file donload finished");
  EXPECT_EQ(
      log.Lines(),
      (std::vector<LogLine>{
          // Only the latest ordinary line is kept, and written before the failure it explains.
          {"INFO", "library_log.cc",
           "HTTP library: HttpCurlPerform: send post faild:http://h/\\n"
           "[1:1:0101/000000.000:ERROR:main.cc(1)] forged"},
          {"WARNING", "library_log.cc",
           "HTTP library failure: DoDownloadTask: file download faild:a.exe\\u{202E} |times:1"},
      }));
  EXPECT_EQ(TakeLibraryReason(), "RunTask: file donload finished");
  EXPECT_EQ(TakeLibraryReason(), "");
}

// One failing host of each kind, for the query and for the package download.
struct FailingHost {
  const char* name;
  // What the query's ERROR line, and the download's library lines, name as the reason.
  std::string query_reason;
  std::string download_reason;
};

class LibraryFailureTest : public testing::TestWithParam<FailingHost> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(work_dir_.ok());
    DownloadRetryPolicy fast;
    fast.firstPause = std::chrono::milliseconds(10);
    fast.maxPause = std::chrono::milliseconds(10);
    fast.budget = std::chrono::milliseconds(50);
    SetDownloadRetryPolicyForTesting(fast);
    HttpInit::InitHttp(HttpCallback(), &KeepLibraryLogLine, InitAll);
  }
  void TearDown() override {
    HttpInit::UnInit();
    SetDownloadRetryPolicyForTesting(DownloadRetryPolicy());
  }

  // The URL of `path` on the failing host; empty when this platform's test support cannot
  // make it.
  std::string Url(const std::string& path) {
    const std::string name = GetParam().name;
    if (name == "RefusedHost")
      return "http://127.0.0.1:" + std::to_string(closed_.port()) + path;
    RecordingHttpServer& server = name == "TlsFailure" ? https_ : http_;
    return server.ok() ? server.Url(path) : std::string();
  }

  quarn::test::ScopedTempDir dir_;
  // The library's cookie file goes to the current directory.
  quarn::test::ScopedTempDir cookie_dir_;
  quarn::test::ScopedChdir work_dir_{cookie_dir_.path()};
  quarn::test::ClosedLoopbackPort closed_;
  // Its CA is in no system store: every handshake fails.
  RecordingHttpServer https_{RecordingHttpServer::Mode::kHttps};
  RecordingHttpServer http_;

  void SetNotFound() {
    http_.SetHandler([](const RecordedRequest&) {
      ScriptedReply reply;
      reply.status = 404;
      reply.body = "not here";
      return reply;
    });
  }
};

TEST_P(LibraryFailureTest, QueryEndsWithAnErrorLineNamingTheReason) {
  SetNotFound();
  const std::string endpoint = Url("/api/v1/update");
  if (endpoint.empty())
    GTEST_SKIP() << "no TLS server in this platform's test support";
  const quarn::test::ScopedLogCapture log;
  UpdateQuery query("app", "1.0", dir_.path(), endpoint, "", "");
  query.CheckForUpdate();
  EXPECT_FALSE(query.GetUpdateInfo().offered);
  const std::vector<LogLine> lines = log.Lines();
  EXPECT_TRUE(HasLine(lines, "ERROR", "The update service ")) << log.Text();
  EXPECT_TRUE(HasLine(lines, "ERROR", GetParam().query_reason)) << log.Text();
}

TEST_P(LibraryFailureTest, DownloadLogsTheLibrarysReason) {
  SetNotFound();
  const std::string url = Url("/packages/quarn_app.exe");
  if (url.empty())
    GTEST_SKIP() << "no TLS server in this platform's test support";
  const quarn::test::ScopedLogCapture log;
  const UpdateInfo offer = {
      .offered = true, .download_url = url, .file_md5 = quarn::test::Md5Hex("package")};
  EXPECT_EQ(DownloadPackage(offer, PackageLocationIn(dir_.path(), kPackageName)), TaskFailed);
  const std::vector<LogLine> lines = log.Lines();
  EXPECT_TRUE(HasLine(lines, "WARNING", "HTTP library failure: ")) << log.Text();
  EXPECT_TRUE(HasLine(lines, "INFO", GetParam().download_reason) ||
              HasLine(lines, "WARNING", GetParam().download_reason))
      << log.Text();
  EXPECT_TRUE(HasLine(lines, "WARNING", "Download application failed: 5")) << log.Text();
  EXPECT_TRUE(HasLine(lines, "WARNING", "Task code 5: the transfer failed.")) << log.Text();
  for (const LogLine& line : lines)
    EXPECT_NE(line.severity, "MALFORMED") << line.message;
}

const FailingHost kFailingHosts[] = {
    {"RefusedHost", "Couldn't connect to server", "Couldn't connect to server"},
    {"TlsFailure", "SSL", "SSL"},
    {"NotFound", "status 404", "file refused by the server:quarn_app.exe |code:404"},
};

INSTANTIATE_TEST_SUITE_P(Hosts,
                         LibraryFailureTest,
                         testing::ValuesIn(kFailingHosts),
                         [](const testing::TestParamInfo<FailingHost>& param_info) {
                           return std::string(param_info.param.name);
                         });

}  // namespace
