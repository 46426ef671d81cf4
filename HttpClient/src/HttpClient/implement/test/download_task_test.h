#ifndef HTTPCLIENT_IMPLEMENT_TEST_DOWNLOAD_TASK_TEST_H_
#define HTTPCLIENT_IMPLEMENT_TEST_DOWNLOAD_TASK_TEST_H_

#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "HttpClient/HttpDownload.h"
#include "HttpClient/implement/download/HttpDownloadTask.h"
#include "testing/recording_http_server.h"
#include "testing/scoped_temp_dir.h"

// What the download task's tests of every platform share.
namespace quarn::test {

// Attempts of a download a few milliseconds apart while it lives (the pauses themselves have a
// test of their own); the default pauses again afterwards.
class ScopedFastRetries {
 public:
  ScopedFastRetries() {
    HttpDownloadTask::RetryPolicy fast;
    fast.firstPause = std::chrono::milliseconds(1);
    fast.maxPause = std::chrono::milliseconds(4);
    HttpDownloadTask::SetRetryPolicyForTesting(fast);
  }
  ~ScopedFastRetries() {
    HttpDownloadTask::SetRetryPolicyForTesting(HttpDownloadTask::RetryPolicy());
  }
  ScopedFastRetries(const ScopedFastRetries&) = delete;
  ScopedFastRetries& operator=(const ScopedFastRetries&) = delete;
};

// A download of "/files/package.bin" from a local server into a temporary directory, below two
// directories that do not exist yet; the server's answers are the test's.
class DownloadTaskTest : public testing::Test {
 protected:
  // Paths are written as the platform writes them ("\" on Windows).
  static constexpr char kSeparator = static_cast<char>(std::filesystem::path::preferred_separator);

  void SetUp() override {
    ASSERT_TRUE(server_.ok());
    ASSERT_FALSE(dir_.path().empty());
    info_.url = server_.Url("/files/package.bin");
    info_.savePathUtf8 = dir_.Append(std::string("nested") + kSeparator + "dir");
    info_.saveFileNameUtf8 = "package.bin";
    filePath_ = info_.savePathUtf8 + kSeparator + "package.bin";
    configPath_ = filePath_ + ".udinfo";
  }

  RecordingHttpServer server_;
  ScopedTempDir dir_;
  HttpFileInfoTag info_;
  std::string filePath_;    // the target
  std::string configPath_;  // its resume file
};

}  // namespace quarn::test

#endif  // HTTPCLIENT_IMPLEMENT_TEST_DOWNLOAD_TASK_TEST_H_
