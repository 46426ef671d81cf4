#include "HttpClient/implement/download/HttpDownloadTask.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "HttpClient/implement/platform/FileUtil.h"
#include "HttpClient/implement/test/download_task_test.h"
#include "common/Base64.h"
#include "common/Md5.h"
#include "testing/download_test_support.h"
#include "testing/http_log_capture.h"
#include "testing/recording_http_server.h"
#include "testing/scoped_temp_dir.h"

namespace quarn::test {
namespace {

constexpr size_t kBodySize = 300 * 1024 + 17;

std::string Base64Of(const void* data, size_t size) {
  char out[128] = {};
  Base64Encode(out, data, size);
  return out;
}

std::string DigestBase64(const std::string& data) {
  Md5 md5;
  md5.Update(data.data(), data.size());
  const auto digest = md5.Digest();
  return Base64Of(digest.data(), digest.size());
}

std::string Upper(std::string text) {
  for (char& c : text)
    c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return text;
}

class HttpDownloadTaskTest : public DownloadTaskTest {
 protected:
  // Every log line of the library, as "function|level|message".
  std::vector<std::string> LogLines() const { return LogLinesAsText(logs_); }
  bool HasLogLine(const std::string& line) const {
    const std::vector<std::string> lines = LogLines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  // One run of a fresh task, start to end; the task is kept so that its files can be
  // looked at before it is released.
  HttpTaskInfo Run() {
    task_ = std::make_shared<HttpDownloadTask>(info_, HttpCallback());
    task_->Resume();
    task_->StartThread();
    task_->JoinThread();
    HttpTaskInfo result;
    task_->GetInfo(result);
    return result;
  }

  // The server sends `body` whole, as `shapeFirst` leaves it (cut or held part-way), and the
  // rest of it to a range request; the task expects its digest.
  void ServeInTwoParts(const std::string& body,
                       const std::function<void(ScriptedReply&)>& shapeFirst) {
    server_.SetHandler([body, shapeFirst](const RecordedRequest& request) {
      if (request.HasHeader("Range"))
        return RangeReply(request, body);
      ScriptedReply reply = FullReply(body);
      shapeFirst(reply);
      return reply;
    });
    info_.originMD5 = HexMd5(body);
  }

  // Waits (bounded) until the running task has `size` bytes.
  bool WaitForDownloaded(uint64_t size) {
    for (int i = 0; i < 2000; ++i) {
      HttpTaskInfo info;
      task_->GetInfo(info);
      if (info.downloadedSize >= size)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  ScopedFastRetries fastRetries_;
  HttpLogCapture logs_;
  std::shared_ptr<HttpDownloadTask> task_;
};

TEST_F(HttpDownloadTaskTest, NewDownloadCreatesDirWritesResumeFileAndSucceeds) {
  const std::string body = MakeBody(kBodySize);
  server_.SetHandler([&](const RecordedRequest&) {
    ScriptedReply reply = FullReply(body);
    reply.hold_after_body_bytes = 64 * 1024;
    return reply;
  });
  info_.originMD5 = HexMd5(body);
  task_ = std::make_shared<HttpDownloadTask>(info_, HttpCallback());
  task_->Resume();
  task_->StartThread();

  // Mid-transfer: the resume file holds the full size, 8 bytes little-endian.
  ASSERT_TRUE(server_.WaitForHolds(1, std::chrono::seconds(10)));
  ASSERT_TRUE(WaitForDownloaded(64 * 1024));
  EXPECT_EQ(LittleEndian64(body.size()), ReadFileToString(configPath_));
  server_.ReleaseHolds();
  task_->JoinThread();

  HttpTaskInfo result;
  task_->GetInfo(result);
  EXPECT_EQ(TaskSucceeded, result.taskCode);
  EXPECT_EQ(body.size(), result.totalSize);
  EXPECT_EQ(body.size(), result.downloadedSize);
  EXPECT_EQ(200, result.responseCode);
  EXPECT_DOUBLE_EQ(1.0, result.progress);
  EXPECT_EQ(filePath_, result.filePath);
  EXPECT_TRUE(body == ReadFileToString(filePath_));
  EXPECT_FALSE(FileExists(configPath_));
  ASSERT_EQ(1u, server_.request_count());
  EXPECT_FALSE(server_.requests()[0].HasHeader("Range"));
  EXPECT_TRUE(HasLogLine("RunLoop|1|download success"));
  EXPECT_TRUE(HasLogLine("RunLoop|1|file donload finished:package.bin |task code:8"));
  // The digest was computed while the bytes arrived: no second pass over the file.
  EXPECT_FALSE(HasLogLine("CheckFileMd5|1|hashing the file on disk:" + filePath_));

  // Released after success, the file stays.
  task_.reset();
  EXPECT_TRUE(body == ReadFileToString(filePath_));
}

TEST_F(HttpDownloadTaskTest, ResumeAfterDropSendsExactRangeAndKeepsTotalSize) {
  const std::string body = MakeBody(kBodySize);
  const size_t dropAt = 100000;
  ServeInTwoParts(body, [&](ScriptedReply& first) { first.close_after_body_bytes = dropAt; });
  const HttpTaskInfo result = Run();

  EXPECT_EQ(TaskSucceeded, result.taskCode);
  // The 206's own Content-Length (the rest) did not replace the full size.
  EXPECT_EQ(body.size(), result.totalSize);
  EXPECT_EQ(206, result.responseCode);
  EXPECT_TRUE(body == ReadFileToString(filePath_));
  const auto requests = server_.requests();
  ASSERT_EQ(2u, requests.size());
  const std::string expected =
      "Range: bytes=" + std::to_string(dropAt) + "-" + std::to_string(body.size());
  EXPECT_NE(std::find(requests[1].header_lines.begin(), requests[1].header_lines.end(), expected),
            requests[1].header_lines.end())
      << requests[1].raw;
  EXPECT_TRUE(HasLogLine("DoDownloadTask|2|file download faild:package.bin |times:1"));
}

TEST_F(HttpDownloadTaskTest, BadRequestStartsOverFromByteZero) {
  const std::string body = MakeBody(kBodySize);
  server_.SetHandler([&](const RecordedRequest& request) {
    ScriptedReply reply;
    if (request.HasHeader("Range")) {
      reply.status = 400;
      reply.body = "bad range";
      return reply;
    }
    reply = FullReply(body);
    // Only the first full answer breaks off.
    if (request.connection == 0)
      reply.close_after_body_bytes = 50000;
    return reply;
  });
  info_.originMD5 = HexMd5(body);
  const HttpTaskInfo result = Run();

  EXPECT_EQ(TaskSucceeded, result.taskCode);
  EXPECT_TRUE(body == ReadFileToString(filePath_));
  const auto requests = server_.requests();
  ASSERT_EQ(3u, requests.size());
  EXPECT_TRUE(requests[1].HasHeader("Range"));
  EXPECT_FALSE(requests[2].HasHeader("Range")) << requests[2].raw;
}

struct RejectedCase {
  int status;
  // A run makes 20 attempts, except that 503 without Retry-After and client errors that
  // no retry mends end it at once.
  size_t requests;
  const char* reason;
};

class HttpDownloadRejectedTest : public HttpDownloadTaskTest,
                                 public testing::WithParamInterface<RejectedCase> {};

TEST_P(HttpDownloadRejectedTest, RejectedStatusNeverReachesTheFile) {
  const RejectedCase& c = GetParam();
  server_.SetHandler([&](const RecordedRequest&) {
    ScriptedReply reply;
    reply.status = c.status;
    reply.body = "ERROR PAGE BODY";
    return reply;
  });
  const HttpTaskInfo result = Run();

  EXPECT_EQ(TaskFailed, result.taskCode);
  EXPECT_EQ(c.status, result.responseCode);
  EXPECT_EQ(c.requests, server_.request_count());
  EXPECT_EQ(0u, FileSize(filePath_));
  EXPECT_EQ(0u, result.downloadedSize);
  if (c.status == 503) {
    EXPECT_TRUE(HasLogLine("DoDownloadTask|2|file service unavailable:package.bin |times:1"));
  } else if (c.requests == 1) {
    EXPECT_TRUE(HasLogLine("DoDownloadTask|2|file refused by the server:package.bin |code:" +
                           std::to_string(c.status)));
  } else {
    EXPECT_TRUE(HasLogLine("DoDownloadTask|2|file download faild:package.bin |times:20"));
    EXPECT_TRUE(HasLogLine("DoDownloadTask|2|file download faild:package.bin"));
  }
  // Released after failure, the (empty) partial file goes.
  task_.reset();
  EXPECT_FALSE(FileExists(filePath_));
}

INSTANTIATE_TEST_SUITE_P(
    Statuses,
    HttpDownloadRejectedTest,
    testing::Values(RejectedCase{503, 1, "unavailable: the run ends at once"},
                    RejectedCase{404, 1, "not found: no retry finds it"},
                    RejectedCase{416, 20, "range not satisfiable"},
                    RejectedCase{429, 20, "passed the old bit test, an error all the same"},
                    RejectedCase{201, 20, "success, but not the file's bytes"},
                    RejectedCase{500, 20, "server error"}),
    [](const testing::TestParamInfo<RejectedCase>& param) {
      return "Status" + std::to_string(param.param.status);
    });

// Field names in any case, and answers without a length: a body that ends cleanly is the
// whole file (the digest decides); one cut off starts again from byte 0.
TEST_F(HttpDownloadTaskTest, LowerCaseAndMissingLengths) {
  const std::string body = MakeBody(kBodySize);
  enum class Framing { kLowerCaseLength, kChunked, kCloseDelimited, kChunkedCutOffOnce };
  for (const Framing framing : {Framing::kLowerCaseLength, Framing::kChunked,
                                Framing::kCloseDelimited, Framing::kChunkedCutOffOnce}) {
    SCOPED_TRACE(static_cast<int>(framing));
    RecordingHttpServer server;
    ASSERT_TRUE(server.ok());
    server.SetHandler([&](const RecordedRequest& request) {
      ScriptedReply reply;
      reply.body = body;
      switch (framing) {
        case Framing::kLowerCaseLength:
          reply.raw = "HTTP/1.1 200 OK\r\ncontent-length: " + std::to_string(body.size()) +
                      "\r\ncontent-md5: " + DigestBase64(body) + "\r\n\r\n" + body;
          break;
        case Framing::kChunked:
          reply.chunked = true;
          break;
        case Framing::kCloseDelimited:
          reply.close_delimited = true;
          break;
        case Framing::kChunkedCutOffOnce:
          reply.chunked = true;
          if (request.connection == 0)
            reply.close_after_body_bytes = 100000;
          break;
      }
      return reply;
    });
    info_.url = server.Url("/files/package.bin");
    info_.originMD5 = HexMd5(body);
    const HttpTaskInfo result = Run();
    EXPECT_EQ(TaskSucceeded, result.taskCode);
    EXPECT_EQ(body.size(), result.totalSize);
    EXPECT_TRUE(body == ReadFileToString(filePath_));
    const auto requests = server.requests();
    ASSERT_EQ(framing == Framing::kChunkedCutOffOnce ? 2u : 1u, requests.size());
    // Without a length there is nothing to resume.
    EXPECT_FALSE(requests.back().HasHeader("Range"));
    task_.reset();
    RemoveFile(filePath_);
  }
}

// A whole file (200) answering a range request is taken from byte 0, not appended.
TEST_F(HttpDownloadTaskTest, WholeFileForARangeStartsAgain) {
  const std::string body = MakeBody(kBodySize);
  server_.SetHandler([&](const RecordedRequest& request) {
    ScriptedReply reply = FullReply(body);
    if (!request.HasHeader("Range"))
      reply.close_after_body_bytes = 100000;
    return reply;
  });
  info_.originMD5 = HexMd5(body);
  const HttpTaskInfo result = Run();
  EXPECT_EQ(TaskSucceeded, result.taskCode);
  EXPECT_EQ(body.size(), result.downloadedSize);
  EXPECT_TRUE(body == ReadFileToString(filePath_));
  const auto requests = server_.requests();
  ASSERT_EQ(2u, requests.size());
  EXPECT_TRUE(requests[1].HasHeader("Range"));
}

// A range answer that does not continue the file on disk never lands in it: a range from
// elsewhere starts the file again; more bytes than the rest fail the run.
TEST_F(HttpDownloadTaskTest, RangeAnswerMustContinueTheFile) {
  const std::string body = MakeBody(kBodySize);
  for (const bool tooLong : {false, true}) {
    SCOPED_TRACE(tooLong ? "too long" : "other offset");
    RecordingHttpServer server;
    ASSERT_TRUE(server.ok());
    server.SetHandler([&](const RecordedRequest& request) {
      if (!request.HasHeader("Range")) {
        ScriptedReply reply = FullReply(body);
        if (request.connection == 0)
          reply.close_after_body_bytes = 100000;
        return reply;
      }
      ScriptedReply reply;
      reply.status = 206;
      // Too long: the right start, but the whole file behind it; otherwise bytes from 0.
      reply.body = tooLong ? body : body.substr(0, body.size() - 100000);
      reply.headers.push_back({"Content-Range", "bytes " + std::string(tooLong ? "100000" : "0") +
                                                    "-" + std::to_string(reply.body.size() - 1) +
                                                    "/" + std::to_string(body.size())});
      return reply;
    });
    info_.url = server.Url("/files/package.bin");
    info_.originMD5 = HexMd5(body);
    const HttpTaskInfo result = Run();
    if (tooLong) {
      EXPECT_EQ(TaskFailed, result.taskCode);
      EXPECT_EQ(2u, server.request_count());
    } else {
      EXPECT_TRUE(HasLogLine("AcceptAnswer|2|range answer does not continue the file:package.bin"));
      EXPECT_EQ(TaskSucceeded, result.taskCode);
      EXPECT_TRUE(body == ReadFileToString(filePath_));
      EXPECT_FALSE(server.requests().back().HasHeader("Range"));
    }
    task_.reset();
    RemoveFile(filePath_);
  }
}

// The pauses between attempts, as the server sees the requests arrive: each at least half
// of its step (20, 40, 80, 80 ms), and the run ends when the next pause would pass the
// budget of 250 ms.
TEST_F(HttpDownloadTaskTest, PausesGrowBetweenAttemptsWithinTheBudget) {
  HttpDownloadTask::RetryPolicy policy;
  policy.firstPause = std::chrono::milliseconds(20);
  policy.maxPause = std::chrono::milliseconds(80);
  policy.budget = std::chrono::milliseconds(250);
  HttpDownloadTask::SetRetryPolicyForTesting(policy);
  std::mutex mutex;
  std::vector<std::chrono::steady_clock::time_point> arrivals;  // guarded by mutex
  server_.SetHandler([&](const RecordedRequest&) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      arrivals.push_back(std::chrono::steady_clock::now());
    }
    ScriptedReply reply;
    reply.status = 500;
    return reply;
  });
  EXPECT_EQ(TaskFailed, Run().taskCode);
  std::lock_guard<std::mutex> lock(mutex);
  // At most 250 ms of pauses of at least 10, 20, 40, 40, 40 ... ms: 7 attempts at most;
  // at least 250 - 80 ms of them at most 20, 40, 80, 80 ... ms: 4 attempts at least.
  ASSERT_GE(arrivals.size(), 4u);
  ASSERT_LE(arrivals.size(), 7u);
  const int minimum[] = {10, 20, 40, 40, 40, 40};
  for (size_t i = 1; i < arrivals.size(); ++i) {
    EXPECT_GE(arrivals[i] - arrivals[i - 1], std::chrono::milliseconds(minimum[i - 1])) << i;
  }
  EXPECT_TRUE(HasLogLine("DoDownloadTask|2|file download gives up, retry time spent:package.bin"));
}

// Retry-After is honoured when it fits the budget; one that does not ends the run at once.
TEST_F(HttpDownloadTaskTest, RetryAfterIsHonouredWithinTheBudget) {
  const std::string body = MakeBody(1000);
  HttpDownloadTask::RetryPolicy policy;
  policy.firstPause = std::chrono::milliseconds(1);
  policy.budget = std::chrono::milliseconds(5000);
  HttpDownloadTask::SetRetryPolicyForTesting(policy);
  for (const char* asked : {"1", "3600"}) {
    SCOPED_TRACE(asked);
    RecordingHttpServer server;
    ASSERT_TRUE(server.ok());
    std::mutex mutex;
    std::vector<std::chrono::steady_clock::time_point> arrivals;  // guarded by mutex
    server.SetHandler([&](const RecordedRequest& request) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        arrivals.push_back(std::chrono::steady_clock::now());
      }
      ScriptedReply reply = FullReply(body);
      if (request.connection == 0) {
        reply.status = 503;
        reply.body = "busy";
        reply.headers.push_back({"Retry-After", asked});
      }
      return reply;
    });
    info_.url = server.Url("/files/package.bin");
    const HttpTaskInfo result = Run();
    std::lock_guard<std::mutex> lock(mutex);
    if (std::string(asked) == "1") {
      EXPECT_EQ(TaskSucceeded, result.taskCode);
      ASSERT_EQ(2u, arrivals.size());
      EXPECT_GE(arrivals[1] - arrivals[0], std::chrono::milliseconds(1000));
    } else {
      EXPECT_EQ(TaskFailed, result.taskCode);
      EXPECT_EQ(1u, arrivals.size());
    }
    task_.reset();
    RemoveFile(filePath_);
  }
}

struct Md5Case {
  const char* name;
  std::string (*expected)(const std::string& body);
  HttpTaskCode outcome;
  bool fetched;  // false: refused before any request, as no file can match it
};

class HttpDownloadMd5Test : public HttpDownloadTaskTest,
                            public testing::WithParamInterface<Md5Case> {};

TEST_P(HttpDownloadMd5Test, ExpectedMd5Forms) {
  const std::string body = MakeBody(kBodySize);
  server_.SetHandler([&](const RecordedRequest&) { return FullReply(body); });
  info_.originMD5 = GetParam().expected(body);
  const HttpTaskInfo result = Run();

  EXPECT_EQ(GetParam().outcome, result.taskCode);
  EXPECT_FALSE(FileExists(configPath_));
  if (GetParam().outcome == TaskSucceeded) {
    EXPECT_TRUE(body == ReadFileToString(filePath_));
  } else if (!GetParam().fetched) {
    EXPECT_EQ(0u, server_.request_count());
    EXPECT_FALSE(FileExists(filePath_));
    EXPECT_TRUE(HasLogLine("RunLoop|2|origin MD5 has no MD5 form, nothing fetched:" + info_.url +
                           " |originMD5:" + info_.originMD5));
  } else {
    EXPECT_FALSE(FileExists(filePath_));
    EXPECT_EQ(0u, result.downloadedSize);
    EXPECT_TRUE(HasLogLine("RunLoop|1|md5 check failed"));
    EXPECT_TRUE(HasLogLine("CheckFileMd5|2|MD5 check failed:" + filePath_ +
                           " | InputMD5:" + info_.originMD5 + " | localFileMD5:" + HexMd5(body)));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Forms,
    HttpDownloadMd5Test,
    testing::Values(
        Md5Case{"LowerHex", [](const std::string& b) { return HexMd5(b); }, TaskSucceeded, true},
        Md5Case{"UpperHex", [](const std::string& b) { return Upper(HexMd5(b)); }, TaskSucceeded,
                true},
        Md5Case{"Base64OfDigest", [](const std::string& b) { return DigestBase64(b); },
                TaskSucceeded, true},
        Md5Case{"Base64OfHexText",
                [](const std::string& b) {
                  const std::string hex = HexMd5(b);
                  return Base64Of(hex.data(), hex.size());
                },
                TaskSucceeded, true},
        // The digest of other bytes.
        Md5Case{"WrongDigest", [](const std::string&) { return HexMd5("other bytes"); },
                TaskMd5Failed, true},
        // Not an MD5 in any form: nothing is fetched.
        Md5Case{"NotAnMd5", [](const std::string&) { return std::string("not-an-md5"); },
                TaskMd5Failed, false}),
    [](const testing::TestParamInfo<Md5Case>& param) { return param.param.name; });

struct ContentMd5Case {
  const char* name;
  bool originRight;
  bool headerRight;
  HttpTaskCode outcome;
};

class HttpDownloadContentMd5Test : public HttpDownloadTaskTest,
                                   public testing::WithParamInterface<ContentMd5Case> {};

TEST_P(HttpDownloadContentMd5Test, HeaderAddsACheckAndNeverReplacesOriginMd5) {
  const ContentMd5Case& c = GetParam();
  const std::string body = MakeBody(kBodySize);
  const std::string other = MakeBody(10);
  server_.SetHandler([&](const RecordedRequest&) {
    ScriptedReply reply = FullReply(body);
    reply.headers.push_back({"Content-MD5", DigestBase64(c.headerRight ? body : other)});
    return reply;
  });
  info_.originMD5 = HexMd5(c.originRight ? body : other);
  const HttpTaskInfo result = Run();
  EXPECT_EQ(c.outcome, result.taskCode);
  EXPECT_EQ(c.outcome == TaskSucceeded, FileExists(filePath_));
}

INSTANTIATE_TEST_SUITE_P(
    Cases,
    HttpDownloadContentMd5Test,
    testing::Values(ContentMd5Case{"BothRight", true, true, TaskSucceeded},
                    // The server cannot vouch for a file that fails the caller's value.
                    ContentMd5Case{"HeaderCannotPassWrongOrigin", false, true, TaskMd5Failed},
                    ContentMd5Case{"WrongHeaderFailsToo", true, false, TaskMd5Failed}),
    [](const testing::TestParamInfo<ContentMd5Case>& param) { return param.param.name; });

TEST_F(HttpDownloadTaskTest, ExistingFileIsLeftUntouchedWithOutcome9) {
  ASSERT_TRUE(CreateDirectories(info_.savePathUtf8));
  ASSERT_TRUE(WriteStringToFile(filePath_, "the installer already here"));
  info_.originMD5 = HexMd5("something else");
  const HttpTaskInfo result = Run();

  EXPECT_EQ(TaskFileExists, result.taskCode);
  EXPECT_EQ(0u, server_.request_count());
  EXPECT_TRUE(HasLogLine("InitConfig|2|file existed :package.bin"));
  // Released (and stopped on the way) the task still leaves the file it refused to replace.
  task_->Stop();
  task_.reset();
  EXPECT_EQ("the installer already here", ReadFileToString(filePath_));
}

TEST_F(HttpDownloadTaskTest, ObserverHearsEveryChangeAlsoBackFromOutcome9) {
  // A first run refused with 405 leaves an empty file and its resume file; without the
  // resume file the next run finds a file in place (9), takes it back as its own leftover
  // (2) and downloads.
  const std::string body = MakeBody(kBodySize);
  std::atomic<bool> refuse{true};
  server_.SetHandler([&](const RecordedRequest&) {
    ScriptedReply reply = FullReply(body);
    if (refuse)
      reply.status = 405;
    return reply;
  });
  info_.originMD5 = HexMd5(body);
  task_ = std::make_shared<HttpDownloadTask>(info_, HttpCallback());
  std::vector<HttpTaskCode> seen;  // the observer runs on the thread that changed the state
  task_->SetStateObserver([this, &seen] { seen.push_back(task_->state()); });
  task_->Resume();
  task_->StartThread();
  task_->JoinThread();
  EXPECT_EQ((std::vector<HttpTaskCode>{TaskWaiting, TaskRunning, TaskFailed}), seen);
  ASSERT_TRUE(FileExists(filePath_));
  ASSERT_TRUE(std::filesystem::remove(configPath_));

  refuse = false;
  seen.clear();
  task_->Resume();
  task_->StartThread();
  task_->JoinThread();
  EXPECT_EQ((std::vector<HttpTaskCode>{TaskWaiting, TaskRunning, TaskFileExists, TaskRunning,
                                       TaskDownloaded, TaskSucceeded}),
            seen);
  EXPECT_TRUE(body == ReadFileToString(filePath_));
}

TEST_F(HttpDownloadTaskTest, VerifiedExistingFileSucceedsWithoutRequest) {
  const std::string body = MakeBody(kBodySize);
  ASSERT_TRUE(CreateDirectories(info_.savePathUtf8));
  ASSERT_TRUE(WriteStringToFile(filePath_, body));
  info_.originMD5 = HexMd5(body);
  EXPECT_EQ(TaskSucceeded, Run().taskCode);
  EXPECT_EQ(0u, server_.request_count());
  EXPECT_TRUE(HasLogLine("DoDownloadTask|1|hasFile && md5IsSame:" + filePath_));
  EXPECT_TRUE(HasLogLine("CheckFileMd5|1|hashing the file on disk:" + filePath_));
}

TEST_F(HttpDownloadTaskTest, CompleteByResumeFileStillGoesThroughMd5Check) {
  // The resume file says the target is complete, but its bytes are not the expected ones.
  const std::string body = MakeBody(kBodySize);
  ASSERT_TRUE(CreateDirectories(info_.savePathUtf8));
  ASSERT_TRUE(WriteStringToFile(filePath_, body));
  ASSERT_TRUE(WriteStringToFile(configPath_, LittleEndian64(body.size())));
  info_.originMD5 = HexMd5("the file that was offered");
  const HttpTaskInfo result = Run();

  EXPECT_EQ(TaskMd5Failed, result.taskCode);
  EXPECT_EQ(0u, server_.request_count());
  EXPECT_FALSE(FileExists(filePath_));
  EXPECT_FALSE(FileExists(configPath_));
}

TEST_F(HttpDownloadTaskTest, PauseKeepsPartialFileAndResumeContinuesFromIt) {
  const std::string body = MakeBody(kBodySize);
  const size_t pauseAt = 120000;
  ServeInTwoParts(body, [&](ScriptedReply& first) { first.hold_after_body_bytes = pauseAt; });
  task_ = std::make_shared<HttpDownloadTask>(info_, HttpCallback());
  task_->Resume();
  task_->StartThread();
  ASSERT_TRUE(server_.WaitForHolds(1, std::chrono::seconds(10)));
  // Every byte before the hold has arrived, so the partial size is exact.
  ASSERT_TRUE(WaitForDownloaded(pauseAt));
  ASSERT_TRUE(task_->Pause());
  task_->JoinThread();  // the stalled transfer notices the pause through its progress callback

  HttpTaskInfo paused;
  task_->GetInfo(paused);
  EXPECT_EQ(TaskPaused, paused.taskCode);
  EXPECT_EQ(pauseAt, FileSize(filePath_));
  EXPECT_EQ(LittleEndian64(body.size()), ReadFileToString(configPath_));

  server_.ReleaseHolds();
  ASSERT_TRUE(task_->Resume());
  task_->StartThread();
  task_->JoinThread();
  HttpTaskInfo result;
  task_->GetInfo(result);
  EXPECT_EQ(TaskSucceeded, result.taskCode);
  EXPECT_TRUE(body == ReadFileToString(filePath_));
  const auto requests = server_.requests();
  ASSERT_EQ(2u, requests.size());
  EXPECT_EQ("bytes=" + std::to_string(pauseAt) + "-" + std::to_string(body.size()),
            requests[1].Header("Range"));
  // The partial file was not taken for a failed finished one on the way, and the digest went
  // on over the bytes on disk instead of a pass over the finished file.
  for (const std::string& line : LogLines()) {
    EXPECT_EQ(std::string::npos, line.find("MD5 check failed")) << line;
    EXPECT_EQ(std::string::npos, line.find("hashing the file on disk")) << line;
  }
  // A succeeded task refuses every further operation.
  EXPECT_FALSE(task_->Stop());
  EXPECT_FALSE(task_->Pause());
  EXPECT_FALSE(task_->Resume());
}

TEST_F(HttpDownloadTaskTest, StoppedTaskRemovesPartialFileOnRelease) {
  const std::string body = MakeBody(kBodySize);
  server_.SetHandler([&](const RecordedRequest&) {
    ScriptedReply reply = FullReply(body);
    reply.hold_after_body_bytes = 50000;
    return reply;
  });
  task_ = std::make_shared<HttpDownloadTask>(info_, HttpCallback());
  task_->Resume();
  task_->StartThread();
  ASSERT_TRUE(server_.WaitForHolds(1, std::chrono::seconds(10)));
  ASSERT_TRUE(task_->Stop());
  task_->JoinThread();
  EXPECT_EQ(TaskStopped, task_->state());
  EXPECT_TRUE(FileExists(filePath_));
  task_.reset();
  EXPECT_FALSE(FileExists(filePath_));
}

}  // namespace
}  // namespace quarn::test
