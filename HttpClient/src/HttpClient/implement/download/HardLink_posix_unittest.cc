// A second name (a hard link) of a file outside the download's or the upload's directory, at
// one of the files they write: O_NOFOLLOW cannot see it, so each is refused on its own.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "HttpClient/implement/download/HttpDownloadTask.h"
#include "HttpClient/implement/test/download_task_test.h"
#include "HttpClient/implement/test/upload_service_test.h"
#include "HttpClient/implement/upload/HttpUploadResume.h"
#include "testing/download_test_support.h"
#include "testing/http_log_capture.h"
#include "testing/scoped_temp_dir.h"

namespace quarn::test {
namespace {

constexpr char kOutsideBytes[] = "precious";

// A file outside, mode 0640, whose second name is `at`.
void PlantSecondName(const std::string& outside, const std::string& at) {
  ASSERT_TRUE(WriteStringToFile(outside, kOutsideBytes));
  ASSERT_EQ(chmod(outside.c_str(), 0640), 0);
  ASSERT_EQ(link(outside.c_str(), at.c_str()), 0);
}

void ExpectUntouched(const std::string& outside) {
  EXPECT_EQ(ReadFileToString(outside), kOutsideBytes);
  struct stat info {};
  ASSERT_EQ(stat(outside.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

class DownloadHardLinkTest : public DownloadTaskTest {};

// At the package or at its resume record (with a partial package beside it): the download
// fails before any request, and the file outside keeps its bytes and mode.
TEST_F(DownloadHardLinkTest, SecondNameAtThePackageOrItsResumeRecordIsRefused) {
  server_.SetHandler([&](const RecordedRequest&) { return FullReply(MakeBody(1000)); });
  for (const bool at_resume_record : {false, true}) {
    SCOPED_TRACE(at_resume_record ? "resume record" : "package");
    const HttpLogCapture logs;
    ScopedTempDir outside_dir;
    const std::string outside = outside_dir.Append("outside");
    std::filesystem::remove_all(info_.savePathUtf8);
    std::filesystem::create_directories(info_.savePathUtf8);
    if (at_resume_record) {
      ASSERT_TRUE(WriteStringToFile(filePath_, "partial"));
    }
    PlantSecondName(outside, at_resume_record ? configPath_ : filePath_);

    HttpFileInfoTag info = info_;
    info.cover = true;
    auto task = std::make_shared<HttpDownloadTask>(info, HttpCallback());
    task->Resume();
    task->StartThread();
    task->JoinThread();
    EXPECT_EQ(TaskFailed, task->state());
    task.reset();
    ExpectUntouched(outside);
    // The line names the file that has the second name.
    const std::string refused = at_resume_record ? configPath_ : filePath_;
    const std::vector<std::string> lines = LogLinesAsText(logs);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
      return line == "DoDownloadTask|2|refused, a link or special file in place:" + refused;
    }));
  }
  EXPECT_EQ(0u, server_.request_count());
}

class UploadHardLinkTest : public StorageServiceTest {};

// At the upload's info record: refused before any request, nothing written through it.
TEST_F(UploadHardLinkTest, SecondNameAtTheInfoRecordIsRefused) {
  const std::string path = MakeFile("linked.bin", 50000);
  const std::string info = path + ".upinfo";
  ScopedTempDir outside_dir;
  const std::string outside = outside_dir.Append("outside");
  PlantSecondName(outside, info);
  std::atomic<HttpTaskCode> state{TaskRunning};
  std::atomic<uint64_t> uploaded{0};
  std::atomic<uint64_t> total{0};
  HttpUploadResume resume(kToken, state, uploaded, total, service_.BaseUrl(), path, info, nullptr);
  EXPECT_FALSE(resume.Upload());
  EXPECT_EQ(logs_.Count("Upload", 2, "refused, a link or special file in place:" + info), 1);
  EXPECT_TRUE(service_.Requests().empty());
  ExpectUntouched(outside);
}

}  // namespace
}  // namespace quarn::test
