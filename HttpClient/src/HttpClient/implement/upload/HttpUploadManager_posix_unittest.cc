// Uploads against the mock storage service, which exists in the POSIX test support only.

#include "HttpClient/implement/upload/HttpUploadManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "HttpClient/HttpInit.h"
#include "HttpClient/HttpUpload.h"
#include "HttpClient/implement/test/completion_recorder.h"
#include "HttpClient/implement/test/upload_service_test.h"
#include "HttpClient/implement/upload/HttpUploadResume.h"

namespace quarn::test {
namespace {

using std::chrono::seconds;

// The codes delivered for each file, in the order they arrived.
std::map<std::string, std::vector<HttpTaskCode>> CodesByFile(CompletionRecorder& completions) {
  std::map<std::string, std::vector<HttpTaskCode>> codes;
  // Codes are collected rather than overwritten, so a file reported twice shows up as two entries.
  for (const CompletionRecorder::Entry& entry : completions.Entries())
    codes[entry.file].push_back(entry.code);
  return codes;
}

// Runs the public upload calls against the mock service. Its base URL becomes the default upload
// URL, which is what selects the block protocol, and the recorder is the callback given to
// InitHttp, so tests that submit with an empty HttpCallback still see their completions here.
class UploadManagerTest : public StorageServiceTest {
 protected:
  void SetUp() override {
    // A fatal failure in the base SetUp returns only from that function; the macro stops this one
    // too, before service_ is used.
    ASSERT_NO_FATAL_FAILURE(StorageServiceTest::SetUp());
    // The default URL outlives the fixture, so it is saved here and put back in TearDown for later
    // tests.
    builtInUrl_ = HttpUpload::GetDefaultUploadUrl();
    HttpUpload::SetDefaultUploadUrl(service_.BaseUrl());
    HttpInit::InitHttp(completions_.Callback(), static_cast<HttpLogFunc>(nullptr), InitUpload);
  }
  void TearDown() override {
    // Returns only after every task has been stopped and reported, so no upload is left when the
    // held requests are released and the URL changes back. It also runs after a test that has
    // already called UnInit itself.
    HttpInit::UnInit();
    service_.ReleaseHeld();
    HttpUpload::SetDefaultUploadUrl(builtInUrl_);
  }

  HttpUploadInfoTag Info(const std::string& path, const std::string& url) {
    HttpUploadInfoTag info;
    info.url = url;
    info.filePath = path;
    // The same token serves both routes: the block protocol sends it in the Authorization header,
    // the direct upload as a form field.
    info.formFields["token"] = kToken;
    return info;
  }

  // Submits, waits for the completion and returns its code.
  HttpTaskCode UploadAndWait(const HttpUploadInfoTag& info) {
    EXPECT_EQ(HttpUpload::StartTask(info, HttpCallback()), HttpOk);
    EXPECT_TRUE(completions_.WaitFor(1, seconds(120)));
    const std::vector<HttpTaskCode> codes = CodesByFile(completions_)[info.filePath];
    // A file without a completion gives an empty list here, a doubled one gives two codes. Both
    // end in TaskNew, a code that no caller expects, so the caller's own comparison fails as well.
    if (codes.size() != 1) {
      ADD_FAILURE() << "no single completion for " << info.filePath;
      return TaskNew;
    }
    return codes[0];
  }

  CompletionRecorder completions_;
  std::string builtInUrl_;
};

// --- The block protocol through a task ------------------------------------------------------

struct SizeCase {
  const char* name;
  size_t size;
  std::vector<uint32_t> blocks;  // make-block sizes, in order
  std::vector<size_t> puts;      // put-chunk requests of each block
};

class UploadBlockProtocolTest : public UploadManagerTest,
                                public ::testing::WithParamInterface<SizeCase> {};

// Walks the service's request log in order and rebuilds from it which block and which offset each
// request belongs to, then checks the closing make-file, the stored object and the single
// completion.
TEST_P(UploadBlockProtocolTest, SendsBlocksAndChunksAndAssemblesTheFile) {
  const SizeCase& c = GetParam();
  const std::string path = MakeFile("object.bin", c.size);
  // The upload writes the service's answer into this object and the completion hands back the same
  // pointer, so it has to live until the completion has arrived.
  HttpResponseInfoTag response;
  HttpUploadInfoTag info = Info(path, service_.BaseUrl());
  info.response = &response;

  EXPECT_EQ(UploadAndWait(info), TaskSucceeded);

  const auto requests = service_.Requests();
  size_t block = 0;
  size_t puts = 0;
  size_t sent = 0;
  std::vector<size_t> putsPerBlock;
  // The last request is the make-file and is checked separately. Writing the bound as i + 1 also
  // keeps an empty log from wrapping the unsigned size.
  for (size_t i = 0; i + 1 < requests.size(); ++i) {
    const auto& r = requests[i];
    EXPECT_EQ(r.authorization, std::string("UpToken ") + kToken);
    EXPECT_EQ(r.contentType, "application/octet-stream");
    EXPECT_EQ(r.contentLength, std::to_string(r.bodySize));
    EXPECT_FALSE(r.hasExpect);
    // Only the end of the file shortens a chunk, since a block is a whole number of chunks. For
    // the 4 MiB + 100 case, the 129th request has 100 bytes left to send and so carries exactly
    // 100.
    const size_t expectedChunk = std::min<size_t>(kChunk, c.size - sent);
    EXPECT_EQ(r.bodySize, expectedChunk) << "request " << i;
    if (r.op == Op::kMakeBlock) {
      // A block's put count is known only when the next make-block arrives; the last block's count
      // is added after the loop.
      if (block > 0)
        putsPerBlock.push_back(puts);
      ASSERT_LT(block, c.blocks.size());
      EXPECT_EQ(r.path, "/mkblk/" + std::to_string(c.blocks[block]));
      ++block;
      puts = 0;
    } else {
      ASSERT_EQ(r.op, Op::kPutChunk) << "request " << i;
      ++puts;
      // The last path segment is the offset within the block. The make-block already carried the
      // first chunk, so the first put starts at kChunk, not at 0.
      EXPECT_EQ(r.path.substr(r.path.rfind('/')), "/" + std::to_string(puts * kChunk));
    }
    sent += r.bodySize;
  }
  putsPerBlock.push_back(puts);
  EXPECT_EQ(block, c.blocks.size());
  EXPECT_EQ(putsPerBlock, c.puts);

  const auto& file = requests.back();
  ASSERT_EQ(file.op, Op::kMakeFile);
  EXPECT_EQ(file.path,
            "/mkfile/" + std::to_string(c.size) + "/key/" + UrlSafeBase64Encode("object.bin"));
  EXPECT_EQ(file.contentType, "text/plain");
  EXPECT_EQ(file.contentLength, std::to_string(file.body.size()));
  EXPECT_EQ(file.authorization, std::string("UpToken ") + kToken);
  // One 32-character ctx per block, joined by "," with no final ",".
  EXPECT_EQ(file.body.size(), c.blocks.size() * 33 - 1);
  EXPECT_NE(file.body.back(), ',');

  EXPECT_EQ(service_.Object("object.bin"), contents_[path]);
  // The resume record must go with the success; if it stayed, a later upload of this file would
  // resume from it and ask for the make-file again.
  EXPECT_FALSE(std::filesystem::exists(path + ".upinfo"));
  EXPECT_EQ(response.responseCode, 200);
  const std::vector<CompletionRecorder::Entry> delivered = completions_.Entries();
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].file, path);
  EXPECT_EQ(delivered[0].response, &response);
  EXPECT_EQ(delivered[0].url, service_.BaseUrl());
  EXPECT_EQ(logs_.Count("RunLoop", 1, "upload finished"), 1);
  EXPECT_EQ(logs_.Count("RunLoop", 1, "file upload finished:" + path + " |task code:8"), 1);
  // The token is a credential, so it must not appear in any log line, whatever the level.
  for (const auto& line : logs_.Lines())
    EXPECT_EQ(line.message.find(kToken), std::string::npos) << line.message;
}

// A 4 MiB block is 128 chunks of 32 KiB, and the make-block carries the first, which leaves 127
// puts. The 2 MiB tail of TenMiB is 64 chunks, hence 63 puts. A file or tail shorter than one
// chunk fits in its make-block and needs no put.
INSTANTIATE_TEST_SUITE_P(
    Sizes,
    UploadBlockProtocolTest,
    ::testing::Values(SizeCase{"TenMiB", 10u << 20, {kBlock, kBlock, 2097152}, {127, 127, 63}},
                      SizeCase{"TwentyThousandBytes", 20000, {20000}, {0}},
                      SizeCase{"FourMiBAndHundredBytes", kBlock + 100u, {kBlock, 100}, {127, 0}}),
    [](const ::testing::TestParamInfo<SizeCase>& p) { return p.param.name; });

// The name is spelled in byte escapes, so the test does not depend on the source file's encoding.
// The key must encode those bytes unchanged, and the service must get back the same name from it.
TEST_F(UploadManagerTest, NonAsciiFileNameIsTheBase64KeyOfItsUtf8Bytes) {
  const std::string name = "\xd0\xbe\xd1\x82\xd1\x87\xd1\x91\xd1\x82 \xe5\xa0\xb1\xe5\x91\x8a.bin";
  const std::string path = MakeFile(name, 40000);
  EXPECT_EQ(UploadAndWait(Info(path, service_.BaseUrl())), TaskSucceeded);
  const auto requests = service_.Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().path, "/mkfile/40000/key/" + UrlSafeBase64Encode(name));
  EXPECT_EQ(service_.Object(name), contents_[path]);
}

// --- Choosing and falling back to the direct upload ------------------------------------------

struct RouteCase {
  const char* name;
  const char* urlSuffix;  // appended to the mock's base URL minus its final "/"
  bool blockFails;        // every make-block answered 503
  int formFailures;       // direct uploads answered 503 before one succeeds (-1: all)
  HttpTaskCode code;
  size_t makeBlocks;
  size_t formUploads;
  int resumeFailedLines;  // "try qiniu upload resume but failed"
  int postFailedLines;    // "post file failed" lines
};

class UploadRouteTest : public UploadManagerTest,
                        public ::testing::WithParamInterface<RouteCase> {};

// The number of requests of each kind shows which route was taken, and the log lines show how
// often each route failed before the final code.
TEST_P(UploadRouteTest, ChoosesBlockOrDirectUpload) {
  const RouteCase& c = GetParam();
  const std::string path = MakeFile("route.bin", 50000);
  if (c.blockFails)
    service_.InjectFault(Op::kMakeBlock, Fault::kServerError, 0, -1);
  if (c.formFailures)
    service_.InjectFault(Op::kFormUpload, Fault::kServerError, 0, c.formFailures);
  std::string url = service_.BaseUrl();
  // The base URL ends in "/". With that removed, the suffix "/" restores the default URL exactly,
  // an empty suffix leaves it one character short, and "/other/" names another path.
  url.pop_back();
  url += c.urlSuffix;

  EXPECT_EQ(UploadAndWait(Info(path, url)), c.code);

  size_t makeBlocks = 0;
  size_t forms = 0;
  for (const auto& r : service_.Requests()) {
    // The comparison adds 1 for a make-block and 0 otherwise.
    makeBlocks += r.op == Op::kMakeBlock;
    if (r.op == Op::kFormUpload) {
      ++forms;
      EXPECT_EQ(r.fileName, "route.bin");
      EXPECT_EQ(r.formFields, (std::map<std::string, std::string>{{"token", kToken}}));
    }
  }
  // A failing run ends at its first make-block, so this count is also the number of block runs
  // made.
  EXPECT_EQ(makeBlocks, c.makeBlocks);
  EXPECT_EQ(forms, c.formUploads);
  EXPECT_EQ(logs_.Count("StartUpload", 1, "try qiniu upload resume but failed"),
            c.resumeFailedLines);
  // Each failed attempt is logged exactly once under its number. With postFailedLines 2, attempts
  // 1 and 2 must each have a line and attempt 3 none.
  for (int attempt = 1; attempt <= 3; ++attempt) {
    EXPECT_EQ(
        logs_.Count("StartUpload", 2,
                    "post file failed|filename:route.bin|try time:" + std::to_string(attempt)),
        attempt <= c.postFailedLines ? 1 : 0);
  }
  if (c.code == TaskSucceeded) {
    EXPECT_EQ(service_.Object("route.bin"), contents_[path]);
  }
  EXPECT_FALSE(std::filesystem::exists(path + ".upinfo"));
}

INSTANTIATE_TEST_SUITE_P(
    Routes,
    UploadRouteTest,
    ::testing::Values(
        // Ten block runs fail, then the first direct attempt succeeds.
        RouteCase{"BlockFailsDirectSucceeds", "/", true, 0, TaskSucceeded, 10, 1, 1, 0},
        // Ten block runs, then three direct attempts, all answered 503.
        RouteCase{"BlockAndThreeDirectAttemptsFail", "/", true, -1, TaskFailed, 10, 3, 1, 3},
        RouteCase{"DirectSucceedsOnThirdAttempt", "/other/", false, 2, TaskSucceeded, 0, 3, 0, 2},
        // Not the default URL byte for byte: straight to the direct upload.
        RouteCase{"MissingFinalSlash", "", false, 0, TaskSucceeded, 0, 1, 0, 0},
        RouteCase{"OtherPath", "/upload/", false, 0, TaskSucceeded, 0, 1, 0, 0}),
    [](const ::testing::TestParamInfo<RouteCase>& p) { return p.param.name; });

// --- Scheduling -------------------------------------------------------------------------------

TEST_F(UploadManagerTest, AtMostFiveRunUnlessUrgent) {
  // Direct uploads (another path), the first seven held by the service, then answered 503
  // once released; the second attempt of each succeeds.
  service_.InjectFault(Op::kFormUpload, Fault::kHold, 0, 7);
  std::vector<std::string> paths;
  for (int i = 0; i < 6; ++i) {
    paths.push_back(MakeFile("task" + std::to_string(i) + ".bin", 1000 + i));
    ASSERT_EQ(
        HttpUpload::StartTask(Info(paths.back(), service_.BaseUrl() + "direct/"), HttpCallback()),
        HttpOk);
  }
  // Once five requests are held, five runs are certainly under way and none can end before
  // ReleaseHeld, so the counts below do not depend on timing.
  ASSERT_TRUE(service_.WaitForHeld(5, seconds(30)));
  auto manager = HttpUploadManager::GetInstance();
  EXPECT_EQ(manager->RunningCount(), 5u);
  int waiting = 0;
  for (const auto& path : paths) {
    HttpTaskInfo info;
    ASSERT_EQ(HttpUpload::GetTaskInfo(path, info), HttpOk);
    waiting += info.taskCode == TaskWaiting;
  }
  // The sixth task was accepted but stays queued, because the running limit is used up.
  EXPECT_EQ(waiting, 1);

  HttpUploadInfoTag urgent = Info(MakeFile("urgent.bin", 2000), service_.BaseUrl() + "direct/");
  urgent.urgent = true;
  ASSERT_EQ(HttpUpload::StartTask(urgent, HttpCallback()), HttpOk);
  // The sixth held request is the urgent one: the ordinary task is still waiting, since no run has
  // ended to make room for it.
  ASSERT_TRUE(service_.WaitForHeld(6, seconds(30)));
  EXPECT_EQ(manager->RunningCount(), 6u);
  HttpTaskInfo info;
  ASSERT_EQ(HttpUpload::GetTaskInfo(urgent.filePath, info), HttpOk);
  EXPECT_EQ(info.taskCode, TaskRunning);

  service_.ReleaseHeld();
  // Six ordinary tasks and the urgent one. The task that was waiting gets its turn only after a
  // released run has finished.
  ASSERT_TRUE(completions_.WaitFor(7, seconds(60)));
  // The 503 on a first attempt is handled inside the task, so each file delivers one success and
  // no intermediate failure.
  for (const auto& [file, codes] : CodesByFile(completions_))
    EXPECT_EQ(codes, std::vector<HttpTaskCode>{TaskSucceeded}) << file;
  EXPECT_EQ(service_.ObjectCount(), 7u);
}

TEST_F(UploadManagerTest, UnInitReportsWaitingAndRunningTasks) {
  // Every direct upload is held, so no task can finish by itself before UnInit.
  service_.InjectFault(Op::kFormUpload, Fault::kHold, 0, -1);
  std::vector<std::string> paths;
  for (int i = 0; i < 6; ++i) {
    paths.push_back(MakeFile("stop" + std::to_string(i) + ".bin", 3000 + i));
    ASSERT_EQ(
        HttpUpload::StartTask(Info(paths.back(), service_.BaseUrl() + "direct/"), HttpCallback()),
        HttpOk);
  }
  ASSERT_TRUE(service_.WaitForHeld(5, seconds(30)));

  // Stops every task (the running ones abort their transfer) and reports each with the
  // state it had.
  HttpInit::UnInit();

  // No wait is needed here, because UnInit returns only after every task has been reported.
  const auto byFile = CodesByFile(completions_);
  ASSERT_EQ(byFile.size(), 6u);
  int running = 0;
  int waiting = 0;
  for (const auto& [file, codes] : byFile) {
    ASSERT_EQ(codes.size(), 1u) << file;
    // TaskRunning and not TaskStopped: the manager records the state before it stops the task.
    running += codes[0] == TaskRunning;
    waiting += codes[0] == TaskWaiting;
  }
  EXPECT_EQ(running, 5);
  EXPECT_EQ(waiting, 1);
  // The library is no longer initialised, so even a path that was accepted before is turned away.
  EXPECT_EQ(HttpUpload::StartTask(Info(paths[0], service_.BaseUrl()), HttpCallback()), HttpNotInit);
}

TEST_F(UploadManagerTest, StartStopAndLookUp) {
  service_.InjectFault(Op::kFormUpload, Fault::kHold, 0, -1);
  const std::string path = MakeFile("one.bin", 5000);
  const HttpUploadInfoTag info = Info(path, service_.BaseUrl() + "direct/");
  ASSERT_EQ(HttpUpload::StartTask(info, HttpCallback()), HttpOk);
  // Tasks are keyed by file path, so the same file is refused while its first upload is still in
  // the table.
  EXPECT_EQ(HttpUpload::StartTask(info, HttpCallback()), HttpTaskExists);
  ASSERT_TRUE(service_.WaitForHeld(1, seconds(30)));

  HttpTaskInfo snapshot;
  ASSERT_EQ(HttpUpload::GetTaskInfo(path, snapshot), HttpOk);
  EXPECT_EQ(snapshot.url, info.url);
  EXPECT_EQ(snapshot.filePath, path);
  EXPECT_EQ(snapshot.fileName, "one.bin");
  EXPECT_EQ(snapshot.taskCode, TaskRunning);
  EXPECT_EQ(snapshot.totalSize, 5000u);
  EXPECT_EQ(HttpUpload::GetTaskInfo(path + ".other", snapshot), HttpTaskNotFound);
  EXPECT_EQ(HttpUpload::StopTask(path + ".other"), HttpTaskNotFound);

  // HttpOk means only that the stop was accepted; the task is removed and reported later, by the
  // loop.
  EXPECT_EQ(HttpUpload::StopTask(path), HttpOk);
  ASSERT_TRUE(completions_.WaitFor(1, seconds(30)));
  // Unlike at UnInit, the stop came before the manager recorded the state, so the completion says
  // TaskStopped.
  EXPECT_EQ(CodesByFile(completions_)[path], std::vector<HttpTaskCode>{TaskStopped});
  // The entry is erased before its completion is queued, so once the completion has arrived the
  // lookup must fail.
  EXPECT_EQ(HttpUpload::GetTaskInfo(path, snapshot), HttpTaskNotFound);
}

}  // namespace
}  // namespace quarn::test
