// A package server too slow for one run's download limit: each run keeps what it fetched and
// the next one continues it with a range, until a run has the whole package and installs it.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "gtest/gtest.h"
#include "testing/download_test_support.h"
#include "testing/md5_hex.h"
#include "testing/updater_end_to_end_fixture.h"

namespace {

using quarn::test::FakeUpdateService;
using quarn::test::Md5Hex;
using quarn::test::ReadFileToString;
using quarn::test::RecordedRequest;
using quarn::test::ScriptedReply;
using Clock = std::chrono::steady_clock;

constexpr char kEtag[] = "\"pkg-1\"";

class SlowLinkTest : public quarn::test::UpdaterEndToEndFixture {
 protected:
  SlowLinkTest() : UpdaterEndToEndFixture(QUARN_UPDATER_LOOPBACK_EXE) {}

  uint64_t OnDisk(const std::string& path) const {
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(path, error);
    return error ? 0 : static_cast<uint64_t>(size);
  }

  // Serves `package` at about 2000 bytes a second, and honours a range whose If-Range still
  // names it with a 206 of the rest (at the same rate).
  void ServeSlowly(const std::string& package) {
    packages_.SetHandler([package](const RecordedRequest& request) {
      ScriptedReply reply;
      if (request.target != kPackagePath) {
        reply.status = 404;
        return reply;
      }
      reply = quarn::test::ValidatedRangeReply(request, package, kEtag);
      reply.write_size = 200;
      reply.write_delay = std::chrono::milliseconds(100);
      return reply;
    });
  }
};

TEST_F(SlowLinkTest, EachRunContinuesWhereTheLastStoppedUntilOneInstalls) {
  // A shell script padded with a comment to 6000 bytes: three seconds of this link.
  std::string package = installer_.Package(0) + "\n#";
  package.resize(6000, '#');
  package += "\n";
  service_.SetAnswer(200, FakeUpdateService::OfferBody(
                              "policy-1", "100.1", packages_.Url(kPackagePath), Md5Hex(package)));
  ServeSlowly(package);
  const std::string resume_path = package_path_ + ".udinfo";

  // Two runs of 0.8 s each: each ends 103 with more of the package on disk.
  environment_ = {{"QUARN_TEST_DOWNLOAD_TIME_LIMIT_MS", "800"}};
  std::vector<uint64_t> kept;
  const Clock::time_point started = Clock::now();
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    EXPECT_EQ(Run(), 103) << Log();
    EXPECT_TRUE(Logged("The download did not end within 0.8 seconds, it was stopped.")) << Log();
    ASSERT_TRUE(Exists(package_path_)) << Log();
    EXPECT_TRUE(Exists(resume_path));
    kept.push_back(OnDisk(package_path_));
    EXPECT_EQ(package.substr(0, kept.back()), ReadFileToString(package_path_));
    ASSERT_LT(kept.back(), package.size());
    if (run > 0) {
      EXPECT_GT(kept[run], kept[run - 1]);
    }
  }
  EXPECT_FALSE(Exists(installer_.record_path()));

  // With time enough the third run fetches the rest and installs.
  environment_ = {{"QUARN_TEST_DOWNLOAD_TIME_LIMIT_MS", "20000"}};
  EXPECT_EQ(Run(), 101) << Log();
  EXPECT_EQ(ReadFileToString(installer_.record_path()),
            "--do-not-launch-chrome\n--install-quiet\n");
  EXPECT_FALSE(Exists(resume_path));
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(30));

  // One request a run; each range starts where the bytes of the run before ended and is
  // sent only for the file the validator names.
  const std::vector<RecordedRequest> requests = packages_.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_FALSE(requests[0].HasHeader("Range"));
  for (size_t i = 1; i < requests.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(requests[i].Header("Range"),
              "bytes=" + std::to_string(kept[i - 1]) + "-" + std::to_string(package.size()));
    EXPECT_EQ(requests[i].Header("If-Range"), kEtag);
  }
}

}  // namespace
