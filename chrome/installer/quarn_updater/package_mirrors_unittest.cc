// The package download across the answer's mirrors ("downloadUrls"): a host that fails hands
// the download to the next, and a file begun on one host continues on another only when both
// name it with the same strong validator.

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "HttpClient/HttpInit.h"
#include "HttpClient/implement/UpdaterAccess.h"
#include "chrome/installer/quarn_updater/application.h"
#include "gtest/gtest.h"
#include "testing/closed_loopback_port.h"
#include "testing/md5_hex.h"
#include "testing/recording_http_server.h"
#include "testing/scoped_log_capture.h"
#include "testing/scoped_temp_dir.h"

namespace {

using quarn::test::LogLine;
using quarn::test::RecordedRequest;
using quarn::test::ScriptedReply;

constexpr char kPackageName[] = "quarn_app.exe";
constexpr char kPath[] = "/pkg/quarn_app.exe";

// 64 KiB that no two offsets could confuse.
std::string PackageBytes() {
  std::string bytes(64 * 1024, '\0');
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<char>((i * 7919) >> 3);
  return bytes;
}

// A host that serves `body` under the validator `etag`, honouring a range that continues a
// file it validates, and that cuts the connection after `cut_after` bytes when given.
ScriptedReply Serve(const RecordedRequest& request,
                    const std::string& body,
                    const std::string& etag,
                    std::optional<size_t> cut_after = std::nullopt) {
  ScriptedReply reply;
  reply.headers = {{"ETag", etag}, {"Accept-Ranges", "bytes"}};
  reply.body = body;
  const std::string range = request.Header("Range");
  const std::string if_range = request.Header("If-Range");
  if (range.rfind("bytes=", 0) == 0 && if_range == etag) {
    const size_t first = std::stoul(range.substr(6));
    reply.status = 206;
    reply.headers.push_back({"Content-Range", "bytes " + std::to_string(first) + "-" +
                                                  std::to_string(body.size() - 1) + "/" +
                                                  std::to_string(body.size())});
    reply.body = body.substr(first);
  }
  if (cut_after) {
    reply.content_length = reply.body.size();
    reply.close_after_body_bytes = *cut_after;
  }
  return reply;
}

class PackageMirrorsTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(first_.ok());
    ASSERT_TRUE(second_.ok());
    DownloadRetryPolicy fast;
    fast.firstPause = std::chrono::milliseconds(10);
    fast.maxPause = std::chrono::milliseconds(10);
    fast.budget = std::chrono::milliseconds(100);
    SetDownloadRetryPolicyForTesting(fast);
    HttpInit::InitHttp(HttpCallback(), static_cast<HttpLogFunc>(nullptr), InitAll);
  }
  void TearDown() override {
    HttpInit::UnInit();
    SetDownloadRetryPolicyForTesting(DownloadRetryPolicy());
  }

  UpdateInfo Offer(const std::string& url, const std::vector<std::string>& mirrors) const {
    return {.offered = true,
            .download_url = url,
            .mirror_urls = mirrors,
            .file_md5 = quarn::test::Md5Hex(package_)};
  }

  std::string Downloaded() const {
    return quarn::test::ReadFileToString(dir_.Append(kPackageName));
  }

  const std::string package_ = PackageBytes();
  quarn::test::ScopedTempDir dir_;
  quarn::test::RecordingHttpServer first_;
  quarn::test::RecordingHttpServer second_;
};

TEST_F(PackageMirrorsTest, RefusedHostHandsOverToTheNextWithOneLine) {
  quarn::test::ClosedLoopbackPort closed;
  const std::string refused = "http://127.0.0.1:" + std::to_string(closed.port()) + kPath;
  second_.SetHandler([&](const RecordedRequest& r) { return Serve(r, package_, "\"v1\""); });
  quarn::test::ScopedLogCapture log;
  EXPECT_EQ(DownloadPackage(Offer(refused, {second_.Url(kPath)}),
                            PackageLocationIn(dir_.path(), kPackageName)),
            TaskSucceeded);
  EXPECT_TRUE(Downloaded() == package_);
  EXPECT_TRUE(log.Contains({"WARNING", "application.cc",
                            "The download from " + refused +
                                " failed (task code 5); trying the "
                                "mirror " +
                                second_.Url(kPath)}))
      << log.Text();
  EXPECT_EQ(second_.request_count(), 1u);
}

// Cut off midway, the file goes on at the next host from where it stopped when that host
// names it with the same validator, and starts again from byte 0 when not.
TEST_F(PackageMirrorsTest, FileCutOffMidwayContinuesOnlyUnderTheSameValidator) {
  const size_t cut = 20000;
  for (const char* second_etag : {"\"v1\"", "\"other\""}) {
    SCOPED_TRACE(second_etag);
    // The first host breaks off, then fails every later request.
    first_.SetHandler([&](const RecordedRequest& r) {
      if (r.HasHeader("Range")) {
        ScriptedReply unavailable;
        unavailable.status = 503;
        return unavailable;
      }
      return Serve(r, package_, "\"v1\"", cut);
    });
    second_.SetHandler([&](const RecordedRequest& r) { return Serve(r, package_, second_etag); });
    const size_t first_before = first_.request_count();
    const size_t second_before = second_.request_count();
    EXPECT_EQ(DownloadPackage(Offer(first_.Url(kPath), {second_.Url(kPath)}),
                              PackageLocationIn(dir_.path(), kPackageName)),
              TaskSucceeded);
    EXPECT_TRUE(Downloaded() == package_);
    EXPECT_GT(first_.request_count(), first_before);
    ASSERT_EQ(second_.request_count(), second_before + 1);
    const RecordedRequest handed_over = second_.requests().back();
    EXPECT_EQ(handed_over.Header("If-Range"), "\"v1\"");
    EXPECT_EQ(handed_over.Header("Range").rfind("bytes=" + std::to_string(cut), 0), 0u)
        << handed_over.Header("Range");
    ASSERT_EQ(std::remove(dir_.Append(kPackageName).c_str()), 0);
  }
}

// A failure that every host would share ends the download at once: no mirror is asked.
TEST_F(PackageMirrorsTest, SizeBoundIsNotAHostFailure) {
  first_.SetHandler([&](const RecordedRequest& r) { return Serve(r, package_ + "#", "\"v1\""); });
  second_.SetHandler([&](const RecordedRequest& r) { return Serve(r, package_, "\"v1\""); });
  UpdateInfo offer = Offer(first_.Url(kPath), {second_.Url(kPath)});
  offer.file_size = package_.size();
  EXPECT_EQ(DownloadPackage(offer, PackageLocationIn(dir_.path(), kPackageName)), TaskFailed);
  EXPECT_EQ(second_.request_count(), 0u);
}

}  // namespace
