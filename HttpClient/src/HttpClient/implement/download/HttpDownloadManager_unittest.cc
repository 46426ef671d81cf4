#include "HttpClient/implement/download/HttpDownloadManager.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "HttpClient/HttpDownload.h"
#include "HttpClient/HttpError.h"
#include "HttpClient/HttpInit.h"
#include "HttpClient/HttpRequest.h"
#include "HttpClient/implement/helpers/HttpLogger.h"
#include "HttpClient/implement/platform/FileUtil.h"
#include "HttpClient/implement/test/completion_recorder.h"
#include "testing/recording_http_server.h"
#include "testing/scoped_temp_dir.h"

namespace quarn::test {
namespace {

constexpr auto kWait = std::chrono::seconds(20);

std::string Body(size_t size) {
  std::string body(size, '\0');
  for (size_t i = 0; i < size; ++i)
    body[i] = static_cast<char>('a' + i % 23);
  return body;
}

class HttpDownloadManagerTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.ok());
    HttpInit::InitHttp(HttpCallback(), HttpLogFunc(nullptr), InitDownload);
  }

  void TearDown() override { HttpInit::UnInit(); }

  HttpFileInfoTag Info(const std::string& name) {
    HttpFileInfoTag info;
    info.url = server_.Url("/" + name);
    info.savePathUtf8 = dir_.path();
    info.saveFileNameUtf8 = name;
    return info;
  }

  HttpTaskCode StateOf(const std::string& url) {
    HttpTaskInfo info;
    EXPECT_EQ(HttpOk, HttpDownload::GetTaskInfo(url, info));
    return info.taskCode;
  }

  // Every answer (1000 bytes) waits until the test releases the server's holds.
  void HoldEveryAnswer() {
    server_.SetHandler([](const RecordedRequest&) {
      ScriptedReply reply;
      reply.body = Body(1000);
      reply.hold_before_reply = true;
      return reply;
    });
  }

  // Five downloads that run, each held by the server before its answer.
  void StartFiveHeldDownloads() {
    HoldEveryAnswer();
    for (int i = 0; i < 5; ++i)
      ASSERT_EQ(HttpOk, HttpDownload::StartTask(Info("f" + std::to_string(i) + ".bin"),
                                                recorder_.Callback()));
    ASSERT_TRUE(server_.WaitForHolds(5, kWait));
  }

  RecordingHttpServer server_;
  ScopedTempDir dir_;
  CompletionRecorder recorder_;
};

TEST_F(HttpDownloadManagerTest, SuccessIsReportedExactlyOnceAndTheTaskRemoved) {
  const std::string body = Body(200000);
  server_.SetHandler([&](const RecordedRequest&) {
    ScriptedReply reply;
    reply.body = body;
    return reply;
  });
  const HttpFileInfoTag info = Info("a.bin");
  ASSERT_EQ(HttpOk, HttpDownload::StartTask(info, recorder_.Callback()));
  ASSERT_TRUE(recorder_.WaitFor(1));

  const std::string fullPath = dir_.Append("a.bin");
  const auto completions = recorder_.Entries();
  ASSERT_EQ(1u, completions.size());
  EXPECT_EQ(info.url, completions[0].url);
  EXPECT_EQ(fullPath, completions[0].file);
  EXPECT_EQ(TaskSucceeded, completions[0].code);
  EXPECT_TRUE(completions[0].response == nullptr);
  EXPECT_TRUE(body == ReadFileToString(fullPath));
  HttpTaskInfo taskInfo;
  EXPECT_EQ(HttpTaskNotFound, HttpDownload::GetTaskInfo(info.url, taskInfo));

  // Nothing more arrives, even after the manager is stopped.
  HttpInit::UnInit();
  EXPECT_EQ(1u, recorder_.Entries().size());
  HttpInit::InitHttp(HttpCallback(), HttpLogFunc(nullptr), InitDownload);
}

TEST_F(HttpDownloadManagerTest, DuplicatesAreRefused) {
  HoldEveryAnswer();
  HttpFileInfoTag first = Info("same.bin");
  ASSERT_EQ(HttpOk, HttpDownload::StartTask(first, recorder_.Callback()));
  EXPECT_EQ(HttpTaskExists, HttpDownload::StartTask(first, recorder_.Callback()));
  // Another URL, another directory, the same file name.
  HttpFileInfoTag sameName = Info("same.bin");
  sameName.url = server_.Url("/other");
  sameName.savePathUtf8 = dir_.Append("elsewhere");
  EXPECT_EQ(HttpTaskExists, HttpDownload::StartTask(sameName, recorder_.Callback()));
  HttpTaskInfo untouched;
  untouched.url = "unchanged";
  EXPECT_EQ(HttpTaskExists, HttpDownload::StartTask_sync(sameName, untouched));
  EXPECT_EQ("unchanged", untouched.url);
  EXPECT_EQ(TaskWaiting, untouched.taskCode);

  std::map<const std::string, HttpTaskInfo> all;
  all["keep me"].url = "keep me";
  EXPECT_EQ(HttpOk, HttpDownload::GetAllTaskInfo(all));
  ASSERT_EQ(2u, all.size());
  EXPECT_EQ("keep me", all["keep me"].url);
  EXPECT_EQ(first.url, all[first.url].url);
  server_.ReleaseHolds();
}

TEST_F(HttpDownloadManagerTest, FiveRunAndTheSixthStartsWhenOneEnds) {
  HoldEveryAnswer();
  std::vector<HttpFileInfoTag> infos;
  for (int i = 0; i < 6; ++i) {
    infos.push_back(Info("f" + std::to_string(i) + ".bin"));
    ASSERT_EQ(HttpOk, HttpDownload::StartTask(infos.back(), recorder_.Callback()));
  }
  ASSERT_TRUE(server_.WaitForHolds(5, kWait));
  // Tasks are visited in URL order, so the sixth URL is the one left waiting.
  EXPECT_FALSE(server_.WaitForRequests(6, std::chrono::milliseconds(300)));
  EXPECT_EQ(TaskWaiting, StateOf(infos[5].url));

  ASSERT_EQ(HttpOk, HttpDownload::StopTask(infos[0].url, false));
  ASSERT_TRUE(recorder_.WaitFor(1));
  EXPECT_EQ(TaskStopped, recorder_.Entries()[0].code);
  ASSERT_TRUE(server_.WaitForHolds(6, kWait));
  EXPECT_EQ(TaskRunning, StateOf(infos[5].url));
  server_.ReleaseHolds();
}

TEST_F(HttpDownloadManagerTest, UrgentSixthStartsAtOnce) {
  ASSERT_NO_FATAL_FAILURE(StartFiveHeldDownloads());
  HttpFileInfoTag urgent = Info("urgent.bin");
  urgent.urgent = true;
  ASSERT_EQ(HttpOk, HttpDownload::StartTask(urgent, recorder_.Callback()));
  EXPECT_TRUE(server_.WaitForHolds(6, kWait));
  server_.ReleaseHolds();
}

// A sixth download whose expected MD5 no file can match waits for no place: it is reported
// as TaskMd5Failed while the five still run, without a request of its own.
TEST_F(HttpDownloadManagerTest, MalformedMd5FailsAtOnceWhileFiveRun) {
  ASSERT_NO_FATAL_FAILURE(StartFiveHeldDownloads());
  HttpFileInfoTag malformed = Info("zz.bin");
  malformed.originMD5 = "not-an-md5";
  ASSERT_EQ(HttpOk, HttpDownload::StartTask(malformed, recorder_.Callback()));
  ASSERT_TRUE(recorder_.WaitFor(1));
  const auto completions = recorder_.Entries();
  EXPECT_EQ(malformed.url, completions[0].url);
  EXPECT_EQ(TaskMd5Failed, completions[0].code);
  EXPECT_EQ(5u, server_.request_count());
  server_.ReleaseHolds();
}

TEST_F(HttpDownloadManagerTest, PauseThenResumeContinuesWithRange) {
  const std::string body = Body(300000);
  const size_t pauseAt = 100000;
  server_.SetHandler([&](const RecordedRequest& request) {
    ScriptedReply reply;
    if (request.HasHeader("Range")) {
      reply.status = 206;
      reply.body = body.substr(pauseAt);
      return reply;
    }
    reply.body = body;
    reply.hold_after_body_bytes = pauseAt;
    return reply;
  });
  const HttpFileInfoTag info = Info("p.bin");
  ASSERT_EQ(HttpOk, HttpDownload::StartTask(info, recorder_.Callback()));
  ASSERT_TRUE(server_.WaitForHolds(1, kWait));
  bool arrived = false;
  for (int i = 0; i < 2000 && !arrived; ++i) {
    HttpTaskInfo snapshot;
    HttpDownload::GetTaskInfo(info.url, snapshot);
    arrived = snapshot.downloadedSize == pauseAt;
    if (!arrived)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(arrived);
  ASSERT_EQ(HttpOk, HttpDownload::PauseTask(info.url, true));
  EXPECT_EQ(TaskPaused, StateOf(info.url));
  // Resumed while the first answer is still held, so no byte arrives after the pause.
  ASSERT_EQ(HttpOk, HttpDownload::PauseTask(info.url, false));
  ASSERT_TRUE(recorder_.WaitFor(1));
  server_.ReleaseHolds();
  EXPECT_EQ(TaskSucceeded, recorder_.Entries()[0].code);
  EXPECT_TRUE(body == ReadFileToString(dir_.Append("p.bin")));
  const auto requests = server_.requests();
  ASSERT_EQ(2u, requests.size());
  EXPECT_EQ("bytes=100000-300000", requests[1].Header("Range"));
}

TEST_F(HttpDownloadManagerTest, PausedTaskLeavesTheLoopAsleep) {
  server_.SetHandler([&](const RecordedRequest&) {
    ScriptedReply reply;
    reply.body = Body(300000);
    reply.hold_after_body_bytes = 50000;
    return reply;
  });
  const HttpFileInfoTag info = Info("idle.bin");
  ASSERT_EQ(HttpOk, HttpDownload::StartTask(info, recorder_.Callback()));
  ASSERT_TRUE(server_.WaitForHolds(1, kWait));
  ASSERT_EQ(HttpOk, HttpDownload::PauseTask(info.url, true));
  // The pass that the pause woke has ended well within this; the run winding down changes
  // no state, so nothing wakes the loop again.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const auto manager = HttpDownloadManager::GetInstance();
  const uint64_t before = manager->PassCountForTesting();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(before, manager->PassCountForTesting());
  EXPECT_EQ(TaskPaused, StateOf(info.url));

  // An operation wakes it at once.
  ASSERT_EQ(HttpOk, HttpDownload::StopTask(info.url, false));
  ASSERT_TRUE(recorder_.WaitFor(1));
  EXPECT_EQ(TaskStopped, recorder_.Entries()[0].code);
  EXPECT_GT(manager->PassCountForTesting(), before);
  server_.ReleaseHolds();
}

TEST_F(HttpDownloadManagerTest, StopRemovesThePartialFile) {
  server_.SetHandler([&](const RecordedRequest&) {
    ScriptedReply reply;
    reply.body = Body(300000);
    reply.hold_after_body_bytes = 50000;
    return reply;
  });
  const HttpFileInfoTag info = Info("s.bin");
  ASSERT_EQ(HttpOk, HttpDownload::StartTask(info, recorder_.Callback()));
  ASSERT_TRUE(server_.WaitForHolds(1, kWait));
  ASSERT_EQ(HttpOk, HttpDownload::StopTask(info.url, false));
  ASSERT_TRUE(recorder_.WaitFor(1));
  EXPECT_EQ(TaskStopped, recorder_.Entries()[0].code);
  EXPECT_FALSE(FileExists(dir_.Append("s.bin")));
  server_.ReleaseHolds();
}

// A failed download leaves nothing of its own: neither the partial file nor its resume file.
// Its completion tells why.
TEST_F(HttpDownloadManagerTest, RefusedDownloadLeavesNoResumeFileAndSaysWhy) {
  server_.SetHandler([](const RecordedRequest&) {
    ScriptedReply reply;
    reply.status = 404;
    reply.body = "gone";
    return reply;
  });
  const HttpFileInfoTag info = Info("gone.bin");
  ASSERT_EQ(HttpOk, HttpDownload::StartTask(info, recorder_.Callback()));
  ASSERT_TRUE(recorder_.WaitFor(1));
  const auto entry = recorder_.Entries()[0];
  EXPECT_EQ(TaskFailed, entry.code);
  EXPECT_EQ(HttpErrorHttpStatus, entry.error.error) << entry.error.detail;
  EXPECT_EQ("HTTP status 404", entry.error.detail);
  EXPECT_FALSE(FileExists(dir_.Append("gone.bin")));
  EXPECT_FALSE(FileExists(dir_.Append("gone.bin.udinfo")));
}

// An expected MD5 in no MD5 form fails at once: no request, and a file in place is untouched.
TEST_F(HttpDownloadManagerTest, ExpectedMd5WithoutFormFailsBeforeAnyRequest) {
  ASSERT_TRUE(WriteStringToFile(dir_.Append("f.bin"), "kept"));
  HttpFileInfoTag info = Info("f.bin");
  info.originMD5 = "not-an-md5";
  info.cover = true;
  ASSERT_EQ(HttpOk, HttpDownload::StartTask(info, recorder_.Callback()));
  ASSERT_TRUE(recorder_.WaitFor(1));
  EXPECT_EQ(TaskMd5Failed, recorder_.Entries()[0].code);
  EXPECT_EQ(HttpErrorDigestMismatch, recorder_.Entries()[0].error.error);

  HttpTaskInfo taskInfo;
  info = Info("g.bin");
  info.originMD5 = "900150983cd24fb0d6963f7d28e17f7";  // one digit short
  ASSERT_EQ(HttpOk, HttpDownload::StartTask_sync(info, taskInfo));
  EXPECT_EQ(TaskMd5Failed, taskInfo.taskCode);
  EXPECT_EQ(HttpErrorDigestMismatch, HttpRequest::LastError().error);

  EXPECT_EQ(0u, server_.request_count());
  EXPECT_EQ("kept", ReadFileToString(dir_.Append("f.bin")));
  EXPECT_FALSE(FileExists(dir_.Append("f.bin.udinfo")));
}

TEST_F(HttpDownloadManagerTest, UnInitDuringDownloadReportsRunningAndRemovesPartialFile) {
  server_.SetHandler([&](const RecordedRequest&) {
    ScriptedReply reply;
    reply.body = Body(300000);
    reply.hold_after_body_bytes = 50000;
    return reply;
  });
  const HttpFileInfoTag info = Info("u.bin");
  ASSERT_EQ(HttpOk, HttpDownload::StartTask(info, recorder_.Callback()));
  ASSERT_TRUE(server_.WaitForHolds(1, kWait));
  HttpInit::UnInit();

  const auto completions = recorder_.Entries();
  ASSERT_EQ(1u, completions.size());
  EXPECT_EQ(TaskRunning, completions[0].code);
  EXPECT_FALSE(FileExists(dir_.Append("u.bin")));
  // Stopped: every operation answers HttpNotInit.
  HttpTaskInfo taskInfo;
  std::map<const std::string, HttpTaskInfo> all;
  EXPECT_EQ(HttpNotInit, HttpDownload::StartTask(info, recorder_.Callback()));
  EXPECT_EQ(HttpNotInit, HttpDownload::StartTask_sync(info, taskInfo));
  EXPECT_EQ(HttpNotInit, HttpDownload::PauseTask(info.url, true));
  EXPECT_EQ(HttpNotInit, HttpDownload::StopTask(info.url, false));
  EXPECT_EQ(HttpNotInit, HttpDownload::GetTaskInfo(info.url, taskInfo));
  EXPECT_EQ(HttpNotInit, HttpDownload::GetAllTaskInfo(all));
  server_.ReleaseHolds();
  HttpInit::InitHttp(HttpCallback(), HttpLogFunc(nullptr), InitDownload);
}

TEST_F(HttpDownloadManagerTest, SyncStartRunsToTheEnd) {
  const std::string body = Body(200000);
  server_.SetHandler([&](const RecordedRequest&) {
    ScriptedReply reply;
    reply.body = body;
    return reply;
  });
  HttpTaskInfo taskInfo;
  ASSERT_EQ(HttpOk, HttpDownload::StartTask_sync(Info("sync.bin"), taskInfo));
  EXPECT_EQ(TaskSucceeded, taskInfo.taskCode);
  EXPECT_EQ(body.size(), taskInfo.totalSize);
  EXPECT_TRUE(body == ReadFileToString(dir_.Append("sync.bin")));
}

TEST_F(HttpDownloadManagerTest, SyncStartStopsAtItsDeadline) {
  using Clock = std::chrono::steady_clock;
  const struct {
    const char* name;
    ScriptedReply reply;
  } cases[] = {
      // Headers and nothing else (first: a release lets every later hold pass).
      {"silent.bin",
       [] {
         ScriptedReply reply;
         reply.body = Body(400);
         reply.hold_after_body_bytes = 0;
         reply.hold_limit = std::chrono::seconds(60);
         return reply;
       }()},
      // 2 bytes a second: the transfer never stalls, it only never ends.
      {"drip.bin",
       [] {
         ScriptedReply reply;
         reply.body = Body(400);
         reply.write_size = 2;
         reply.write_delay = std::chrono::milliseconds(1000);
         return reply;
       }()},
  };
  const auto manager = HttpDownloadManager::GetInstance();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.SetHandler([&](const RecordedRequest&) { return c.reply; });
    HttpTaskInfo taskInfo;
    HttpDownloadManager::SyncOutcome outcome;
    const Clock::time_point started = Clock::now();
    ASSERT_EQ(HttpOk,
              manager->StartTask_sync(Info(c.name), taskInfo,
                                      {started + std::chrono::milliseconds(500)}, &outcome));
    EXPECT_EQ(TaskStopped, taskInfo.taskCode);
    EXPECT_TRUE(outcome.deadlinePassed);
    EXPECT_FALSE(outcome.sizeLimitExceeded);
    // The stop lands at the next progress callback, about a second after the deadline.
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(10));
    // What arrived stays, with its resume file, for the next task to go on from.
    const std::string path = dir_.Append(c.name);
    EXPECT_TRUE(FileExists(path));
    EXPECT_TRUE(FileExists(path + ".udinfo"));
    EXPECT_EQ(taskInfo.downloadedSize, FileSize(path));
    EXPECT_EQ(Body(400).substr(0, FileSize(path)), ReadFileToString(path));
    server_.ReleaseHolds();
  }

  // A deadline that is not reached changes nothing.
  const std::string body = Body(1000);
  server_.SetHandler([&](const RecordedRequest&) {
    ScriptedReply reply;
    reply.body = body;
    return reply;
  });
  HttpTaskInfo taskInfo;
  ASSERT_EQ(HttpOk, manager->StartTask_sync(Info("quick.bin"), taskInfo,
                                            {Clock::now() + std::chrono::seconds(60)}));
  EXPECT_EQ(TaskSucceeded, taskInfo.taskCode);
  EXPECT_EQ(body, ReadFileToString(dir_.Append("quick.bin")));
}

// What a deadline kept is continued by the next task with a range that starts where the
// bytes on disk end and carries the validator of the answer that began the file.
TEST_F(HttpDownloadManagerTest, SyncStartResumesWhatItsDeadlineKept) {
  using Clock = std::chrono::steady_clock;
  const std::string body = Body(3000);
  server_.SetHandler([&](const RecordedRequest& request) {
    ScriptedReply reply;
    reply.headers = {{"ETag", "\"v1\""}};
    const std::string range = request.Header("Range");
    if (range.empty()) {
      // 100 bytes every 100 ms: far more than half a second's worth.
      reply.body = body;
      reply.write_size = 100;
      reply.write_delay = std::chrono::milliseconds(100);
      return reply;
    }
    const size_t from = std::stoul(range.substr(range.find('=') + 1));
    reply.status = 206;
    reply.headers.emplace_back("Content-Range", "bytes " + std::to_string(from) + "-" +
                                                    std::to_string(body.size() - 1) + "/" +
                                                    std::to_string(body.size()));
    reply.body = body.substr(from);
    return reply;
  });
  const auto manager = HttpDownloadManager::GetInstance();
  HttpTaskInfo first;
  HttpDownloadManager::SyncOutcome outcome;
  ASSERT_EQ(HttpOk,
            manager->StartTask_sync(Info("kept.bin"), first,
                                    {Clock::now() + std::chrono::milliseconds(500)}, &outcome));
  ASSERT_EQ(TaskStopped, first.taskCode);
  ASSERT_TRUE(outcome.deadlinePassed);
  ASSERT_GT(first.downloadedSize, 0u);
  ASSERT_LT(first.downloadedSize, body.size());

  HttpTaskInfo second;
  ASSERT_EQ(HttpOk, manager->StartTask_sync(Info("kept.bin"), second,
                                            {Clock::now() + std::chrono::seconds(60)}, &outcome));
  EXPECT_EQ(TaskSucceeded, second.taskCode);
  EXPECT_FALSE(outcome.deadlinePassed);
  EXPECT_EQ(body, ReadFileToString(dir_.Append("kept.bin")));
  EXPECT_FALSE(FileExists(dir_.Append("kept.bin.udinfo")));
  const auto requests = server_.requests();
  ASSERT_EQ(2u, requests.size());
  EXPECT_FALSE(requests[0].HasHeader("Range"));
  EXPECT_EQ("bytes=" + std::to_string(first.downloadedSize) + "-3000", requests[1].Header("Range"));
  EXPECT_EQ("\"v1\"", requests[1].Header("If-Range"));
}

// The receive-rate limit holds over a short window: 200 KiB at 100 KiB/s takes about two
// seconds, while the server could send it all at once.
TEST_F(HttpDownloadManagerTest, SyncStartKeepsToItsReceiveRate) {
  using Clock = std::chrono::steady_clock;
  const std::string body = Body(200 * 1024);
  server_.SetHandler([&](const RecordedRequest&) {
    ScriptedReply reply;
    reply.body = body;
    reply.write_size = 16 * 1024;
    return reply;
  });
  HttpDownloadManager::SyncLimits limits;
  limits.deadline = Clock::now() + std::chrono::seconds(20);
  limits.maxBytesPerSecond = 100 * 1024;
  HttpTaskInfo taskInfo;
  const Clock::time_point started = Clock::now();
  ASSERT_EQ(HttpOk,
            HttpDownloadManager::GetInstance()->StartTask_sync(Info("rate.bin"), taskInfo, limits));
  const auto elapsed = Clock::now() - started;
  EXPECT_EQ(TaskSucceeded, taskInfo.taskCode);
  EXPECT_EQ(body, ReadFileToString(dir_.Append("rate.bin")));
  // libcurl lets the first buffer through at once and then holds the average: the rest,
  // 1.5 s and more, is the limit's doing.
  EXPECT_GE(elapsed, std::chrono::milliseconds(1500));
  EXPECT_LT(elapsed, std::chrono::seconds(10));
}

// A size limit stops a body before a byte past it reaches the disk, whatever the answer
// announces; nothing of such a file is kept, not even its resume file.
TEST_F(HttpDownloadManagerTest, SyncStartKeepsToItsSizeLimit) {
  constexpr uint64_t kLimit = 100000;
  const struct {
    const char* name;
    ScriptedReply reply;
    bool exceeded;
  } cases[] = {
      {"announced_larger.bin",
       [] {
         ScriptedReply reply;
         reply.body = Body(kLimit + 1);
         return reply;
       }(),
       true},
      // No length: only the growing file shows it, and an endless body would never end.
      {"unannounced_larger.bin",
       [] {
         ScriptedReply reply;
         reply.body = Body(4 * kLimit);
         reply.close_delimited = true;
         return reply;
       }(),
       true},
      {"chunked_larger.bin",
       [] {
         ScriptedReply reply;
         reply.body = Body(4 * kLimit);
         reply.chunked = true;
         reply.write_size = 4096;
         return reply;
       }(),
       true},
      // A length that understates the body: the surplus is not written either.
      {"understated.bin",
       [] {
         ScriptedReply reply;
         reply.body = Body(kLimit + 10);
         reply.content_length = kLimit - 10;
         return reply;
       }(),
       false},
      {"exactly_the_limit.bin",
       [] {
         ScriptedReply reply;
         reply.body = Body(kLimit);
         reply.close_delimited = true;
         return reply;
       }(),
       false},
  };
  const auto manager = HttpDownloadManager::GetInstance();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.SetHandler([&](const RecordedRequest&) { return c.reply; });
    HttpTaskInfo taskInfo;
    HttpDownloadManager::SyncOutcome outcome;
    HttpDownloadManager::SyncLimits limits;
    limits.maxFileBytes = kLimit;
    ASSERT_EQ(HttpOk, manager->StartTask_sync(Info(c.name), taskInfo, limits, &outcome));
    EXPECT_EQ(c.exceeded, outcome.sizeLimitExceeded);
    if (c.exceeded) {
      EXPECT_EQ(TaskFailed, taskInfo.taskCode);
      EXPECT_FALSE(FileExists(dir_.Append(c.name)));
      EXPECT_FALSE(FileExists(dir_.Append(std::string(c.name) + ".udinfo")));
    } else {
      EXPECT_LE(FileSize(dir_.Append(c.name)), kLimit);
    }
  }
}

}  // namespace
}  // namespace quarn::test
