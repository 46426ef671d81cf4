// Resumable uploads against the mock storage service (POSIX test support only), and an
// upload in a process killed with SIGKILL.

#include "HttpClient/implement/upload/HttpUploadResume.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "HttpClient/implement/platform/FileUtil.h"
#include "HttpClient/implement/test/upload_service_test.h"

extern char** environ;

namespace quarn::test {
namespace {

// Environment of the child process of KilledUploadResumesFromInfoFile.
constexpr char kChildUrlEnv[] = "QUARN_UPLOAD_CHILD_URL";
constexpr char kChildFileEnv[] = "QUARN_UPLOAD_CHILD_FILE";

bool RunUpload(const std::string& url, const std::string& path, HttpResponseInfoTag* response) {
  std::atomic<HttpTaskCode> state{TaskRunning};
  std::atomic<uint64_t> uploaded{0};
  std::atomic<uint64_t> total{0};
  HttpUploadResume resume(kToken, state, uploaded, total, url, path, path + ".upinfo", response);
  return resume.Upload();
}

std::vector<MockStorageService::Request> RequestsOf(const MockStorageService& service, Op op) {
  std::vector<MockStorageService::Request> out;
  for (const auto& request : service.Requests()) {
    if (request.op == op)
      out.push_back(request);
  }
  return out;
}

// An upload that copies its info file right before the `nth` request (0-based) whose URL
// holds `marker` and, unless `send`, stops there without sending it. The copy is what a
// process killed at that point leaves on disk.
class CutUpload : public HttpUploadResume {
 public:
  CutUpload(std::atomic<HttpTaskCode>& state,
            std::atomic<uint64_t>& uploaded,
            std::atomic<uint64_t>& total,
            const std::string& url,
            const std::string& path,
            const char* marker,
            int nth,
            bool send)
      : HttpUploadResume(kToken, state, uploaded, total, url, path, path + ".upinfo", nullptr),
        state_(state),
        info_(path + ".upinfo"),
        marker_(marker),
        nth_(nth),
        send_(send) {}

  const std::string& record() const { return record_; }

 protected:
  bool Post(const HttpRequestInfo& request, HttpResponseInfoTag* response) override {
    if (request.url.find(marker_) != std::string::npos && seen_++ == nth_) {
      record_ = ReadFileToString(info_);
      if (!send_) {
        state_.store(TaskStopped);
        return false;
      }
    }
    return HttpUploadResume::Post(request, response);
  }

 private:
  std::atomic<HttpTaskCode>& state_;
  const std::string info_;
  const std::string marker_;
  const int nth_;
  const bool send_;
  int seen_ = 0;
  std::string record_;
};

class UploadResumeTest : public StorageServiceTest {};

// --- Faults: the failed request is repeated by the next run -----------------------------

struct FaultCase {
  const char* name;
  Op op;
  Fault fault;
  int skip;  // requests of `op` that pass before the fault
  const char* function;
  const char* parseLog;  // logged by `function` at level 1
  const char* runLog;    // logged by StartUpload at level 2
};

class UploadResumeFaultTest : public UploadResumeTest,
                              public ::testing::WithParamInterface<FaultCase> {};

TEST_P(UploadResumeFaultTest, NextRunRepeatsTheFailedChunk) {
  const FaultCase& c = GetParam();
  const std::string path = MakeFile("fault.bin", 200000);
  service_.InjectFault(c.op, c.fault, c.skip, 1);

  ASSERT_TRUE(RunUpload(service_.BaseUrl(), path, nullptr));

  const auto requests = RequestsOf(service_, c.op);
  ASSERT_GT(requests.size(), static_cast<size_t>(c.skip + 1));
  const auto& failed = requests[static_cast<size_t>(c.skip)];
  const auto& repeated = requests[static_cast<size_t>(c.skip + 1)];
  EXPECT_EQ(failed.fault, c.fault);
  EXPECT_FALSE(repeated.fault.has_value());
  // Same block position, same ctx: the record still held the last confirmed chunk.
  EXPECT_EQ(repeated.path, failed.path);
  EXPECT_EQ(repeated.bodySize, failed.bodySize);
  EXPECT_EQ(logs_.Count(c.function, 1, c.parseLog), 1);
  EXPECT_EQ(logs_.Count("StartUpload", 2, c.runLog), 1);
  EXPECT_EQ(service_.Object("fault.bin"), contents_[path]);
}

INSTANTIATE_TEST_SUITE_P(Faults,
                         UploadResumeFaultTest,
                         ::testing::Values(
                             // The third put-chunk request carries the chunk at blockOffset 98304.
                             FaultCase{"WrongCrc32", Op::kPutChunk, Fault::kWrongCrc32, 2, "Bput",
                                       "failed to parse info needed", "bput failed"},
                             FaultCase{"DroppedConnection", Op::kPutChunk, Fault::kDropConnection,
                                       2, "Bput", "failed to parse info needed", "bput failed"},
                             FaultCase{"ServerError", Op::kPutChunk, Fault::kServerError, 2, "Bput",
                                       "failed to parse info needed", "bput failed"},
                             FaultCase{"MakeBlockServerError", Op::kMakeBlock, Fault::kServerError,
                                       0, "MkBlk", "failed to parse info needed", "mkblk failed"}),
                         [](const ::testing::TestParamInfo<FaultCase>& p) { return p.param.name; });

TEST_F(UploadResumeTest, WrongCrc32RepeatsTheChunkAtTheSameBlockOffset) {
  const std::string path = MakeFile("crc.bin", 200000);
  service_.InjectFault(Op::kPutChunk, Fault::kWrongCrc32, 2, 1);
  ASSERT_TRUE(RunUpload(service_.BaseUrl(), path, nullptr));
  const auto puts = RequestsOf(service_, Op::kPutChunk);
  ASSERT_GE(puts.size(), 4u);
  EXPECT_EQ(puts[2].path.substr(puts[2].path.rfind('/')), "/98304");
  EXPECT_EQ(puts[3].path, puts[2].path);
}

TEST_F(UploadResumeTest, RejectedMakeFileIsSentAgainWithoutResendingData) {
  const std::string path = MakeFile("reject.bin", 100000);
  service_.InjectFault(Op::kMakeFile, Fault::kRejectMakeFile, 0, 1);

  ASSERT_TRUE(RunUpload(service_.BaseUrl(), path, nullptr));

  const auto files = RequestsOf(service_, Op::kMakeFile);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].status, 400);
  EXPECT_EQ(files[1].status, 200);
  EXPECT_EQ(files[1].body, files[0].body);
  // 100000 bytes are four chunks, each sent once.
  EXPECT_EQ(
      RequestsOf(service_, Op::kMakeBlock).size() + RequestsOf(service_, Op::kPutChunk).size(), 4u);
  EXPECT_EQ(logs_.Count("MkFile", 2, "make file failed"), 1);
  EXPECT_EQ(service_.Object("reject.bin"), contents_[path]);
}

// A process killed after the service took a request but before the record showed it leaves
// a record the service no longer agrees with. The next upload must still end with the
// object: by completing the record where it can, else by starting over once.
TEST_F(UploadResumeTest, RecordLeftByAKilledRunStillEndsWithTheObject) {
  const struct {
    const char* name;
    const char* cut;      // the record is taken right before this request
    int nth;              // of the requests with `cut` in their URL
    bool sent;            // that request went out and the upload ran to its end
    bool dropLastCtx;     // the list's last entry, written after the record, is lost
    const char* refused;  // the request the stale record makes, refused; null: none
  } cases[] = {
      // The service assembled the object (and forgot its blocks); the record still asks
      // for the make-file.
      {"make-file taken, its answer never read", "/mkfile/", 0, true, false, "make-file"},
      // The record counts every byte; the list misses the block's ctx, which the record
      // holds itself.
      {"ended between the record and the list", "/mkfile/", 0, false, true, nullptr},
      // The record goes on inside a block that the assembled object has used up.
      {"block no longer known to the service", "/bput/", 1, true, false, "put-chunk"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = MakeFile("cut" + std::to_string(n++) + ".bin", 100000);
    const std::string info = path + ".upinfo";
    {
      std::atomic<HttpTaskCode> state{TaskRunning};
      std::atomic<uint64_t> uploaded{0};
      std::atomic<uint64_t> total{0};
      CutUpload first(state, uploaded, total, service_.BaseUrl(), path, c.cut, c.nth, c.sent);
      EXPECT_EQ(first.Upload(), c.sent);
      if (c.sent) {
        EXPECT_FALSE(std::filesystem::exists(info)) << "a finished upload left its record";
      }
      std::string record = first.record();
      ASSERT_GE(record.size(), HttpUploadResume::kInfoRecordSize);
      // 100000 bytes are one block: its ctx is the whole list.
      if (c.dropLastCtx) {
        ASSERT_EQ(record.size(), HttpUploadResume::kInfoRecordSize + 33u);
        record.resize(HttpUploadResume::kInfoRecordSize);
      }
      ASSERT_TRUE(WriteStringToFile(info, record));
    }
    const size_t before = service_.Requests().size();

    ASSERT_TRUE(RunUpload(service_.BaseUrl(), path, nullptr));

    EXPECT_EQ(service_.Object(std::filesystem::path(path).filename().string()), contents_[path]);
    EXPECT_FALSE(std::filesystem::exists(info));
    const auto all = service_.Requests();
    const std::vector<MockStorageService::Request> next(
        all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    ASSERT_FALSE(next.empty());
    EXPECT_EQ(next.back().op, Op::kMakeFile);
    EXPECT_EQ(next.back().status, 200);
    size_t makeBlocks = 0;
    for (const auto& request : next)
      makeBlocks += request.op == Op::kMakeBlock;
    if (c.refused) {
      // One refusal of the record's request, then every byte again from a new block.
      EXPECT_EQ(next.front().status, 400);
      EXPECT_EQ(makeBlocks, 1u);
      EXPECT_EQ(
          logs_.Count("Upload", 2,
                      std::string(c.refused) +
                          " refused with status 400 for a resumed upload, starting over:" + info),
          1);
    } else {
      // Only the make-file: nothing was sent again.
      EXPECT_EQ(next.size(), 1u);
      EXPECT_EQ(
          logs_.Count("ReadInfo", 1, "upload info lacked the last block's ctx, restored:" + info),
          1);
    }
  }
}

TEST_F(UploadResumeTest, TenFailedRunsRemoveTheInfoFile) {
  const std::string path = MakeFile("down.bin", 50000);
  service_.InjectFault(Op::kMakeBlock, Fault::kServerError, 0, -1);

  EXPECT_FALSE(RunUpload(service_.BaseUrl(), path, nullptr));

  EXPECT_EQ(RequestsOf(service_, Op::kMakeBlock).size(), 10u);
  EXPECT_EQ(logs_.Count("StartUpload", 2, "mkblk failed"), 10);
  EXPECT_FALSE(std::filesystem::exists(path + ".upinfo"));
}

TEST_F(UploadResumeTest, ShortInfoFileIsRemovedAndTheUploadStartsOver) {
  const std::string path = MakeFile("short.bin", 70000);
  // A record cut short: claims the whole first chunk, but holds only 100 bytes.
  std::string record(100, '\0');
  record[0] = static_cast<char>(0x80);
  record[5] = static_cast<char>(0x80);
  ASSERT_TRUE(WriteStringToFile(path + ".upinfo", record));

  std::atomic<HttpTaskCode> state{TaskRunning};
  std::atomic<uint64_t> uploaded{0};
  std::atomic<uint64_t> total{0};
  CutUpload upload(state, uploaded, total, service_.BaseUrl(), path, "/mkfile/", 0, true);
  ASSERT_TRUE(upload.Upload());

  const auto requests = service_.Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0].path, "/mkblk/70000");
  EXPECT_EQ(requests[0].bodySize, kChunk);
  // The info file as the make-file request went out: a new record, not the short one grown.
  EXPECT_EQ(upload.record().size(),
            HttpUploadResume::kInfoRecordSize + 33u);  // one 32-hex ctx and ","
  EXPECT_FALSE(std::filesystem::exists(path + ".upinfo"));
  EXPECT_EQ(service_.Object("short.bin"), contents_[path]);
}

// A record no upload could have written is refused when read: the upload starts over from
// byte 0 and ends, instead of sending from a position that never completes a block.
TEST_F(UploadResumeTest, DamagedInfoRecordsStartTheUploadOver) {
  const size_t fileSize = kBlock + 3 * kChunk + 100;
  struct Case {
    const char* name;
    uint32_t blockOffset;
    uint32_t uploadedBytes;
    bool withCtx;
  } const cases[] = {
      {"offset above the block size", kBlock + kChunk, kBlock + kChunk, true},
      {"offset not a multiple of the chunk", 100, 100, true},
      {"sent bytes below the offset", 2 * kChunk, kChunk, true},
      {"sent bytes not whole blocks before the offset", kChunk, 3 * kChunk, true},
      {"more sent than the file holds", 0, 2 * kBlock, true},
      {"bytes sent without a context", kChunk, kChunk, false},
  };
  const std::string path = MakeFile("damaged.bin", fileSize);
  int damaged = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = service_.Requests().size();
    std::string record(HttpUploadResume::kInfoRecordSize, '\0');
    for (int i = 0; i < 4; ++i) {
      record[i] = static_cast<char>(c.blockOffset >> (8 * i));
      record[4 + i] = static_cast<char>(c.uploadedBytes >> (8 * i));
    }
    if (c.withCtx) {
      record.replace(8, 4, "host");
      record.replace(8 + HttpUploadResume::kHostFieldSize, 3, "ctx");
    }
    ASSERT_TRUE(WriteStringToFile(path + ".upinfo", record + "ctx,"));

    ASSERT_TRUE(RunUpload(service_.BaseUrl(), path, nullptr));
    const auto requests = service_.Requests();
    ASSERT_GT(requests.size(), before);
    EXPECT_EQ(requests[before].path, "/mkblk/" + std::to_string(kBlock));
    EXPECT_EQ(service_.Object("damaged.bin"), contents_[path]);
    EXPECT_EQ(logs_.Count("ReadInfo", 2, "upload info damaged, starting over:" + path + ".upinfo"),
              ++damaged);
  }
}

// A link or FIFO at the info path is refused before any request; nothing is written
// through it.
TEST_F(UploadResumeTest, PlantedLinkOrFifoAtTheInfoFileIsRefused) {
  const std::string path = MakeFile("planted.bin", 50000);
  const std::string victim = dir_.Append("victim");
  ASSERT_TRUE(WriteStringToFile(victim, "precious"));
  int refused = 0;
  for (const char* plant : {"link", "dangling link", "fifo"}) {
    SCOPED_TRACE(plant);
    const std::string info = path + ".upinfo";
    std::filesystem::remove(info);
    if (std::string(plant) == "link")
      std::filesystem::create_symlink(victim, info);
    else if (std::string(plant) == "dangling link")
      std::filesystem::create_symlink(dir_.Append("created"), info);
    else
      ASSERT_EQ(0, mkfifo(info.c_str(), 0600));
    EXPECT_FALSE(RunUpload(service_.BaseUrl(), path, nullptr));
    EXPECT_EQ(logs_.Count("Upload", 2, "refused, a link or special file in place:" + info),
              ++refused);
  }
  EXPECT_TRUE(service_.Requests().empty());
  EXPECT_EQ(ReadFileToString(victim), "precious");
  EXPECT_FALSE(std::filesystem::exists(dir_.Append("created")));
}

TEST_F(UploadResumeTest, FileTooLargeForTheInfoRecordIsRefusedUntouched) {
  const std::string path = dir_.Append("huge.bin");
  {
    // Sparse: takes no disk space.
    std::filesystem::path p(path);
    WriteStringToFile(path, "");
    std::filesystem::resize_file(p, 0x100000000ull + 1);
  }
  EXPECT_FALSE(RunUpload(service_.BaseUrl(), path, nullptr));
  EXPECT_TRUE(service_.Requests().empty());
  EXPECT_FALSE(std::filesystem::exists(path + ".upinfo"));
  EXPECT_TRUE(logs_.AnyContains("file too large for resumable upload"));
}

// --- An upload cut off by the end of its process ------------------------------------------

// The child half of KilledUploadResumesFromInfoFile: uploads until the parent kills it.
TEST(UploadResumeChildProcess, UploadsUntilKilled) {
  const char* url = getenv(kChildUrlEnv);
  const char* file = getenv(kChildFileEnv);
  if (!url || !file)
    GTEST_SKIP() << "runs only as the child process of KilledUploadResumesFromInfoFile";
  RunUpload(url, file, nullptr);
  ADD_FAILURE() << "the parent should have killed this process";
}

TEST_F(UploadResumeTest, KilledUploadResumesFromInfoFile) {
  const std::string path = MakeFile("killed.bin", kBlock + 200000);
  // Block 1 takes 127 put-chunk requests; block 2 its make-block and two more. The next
  // one, at blockOffset 98304, is held until the child has been killed.
  service_.InjectFault(Op::kPutChunk, Fault::kHold, 127 + 2, 1);

  const std::string urlEnv = std::string(kChildUrlEnv) + "=" + service_.BaseUrl();
  const std::string fileEnv = std::string(kChildFileEnv) + "=" + path;
  std::vector<char*> env;
  for (char** e = environ; *e; ++e)
    env.push_back(*e);
  env.push_back(const_cast<char*>(urlEnv.c_str()));
  env.push_back(const_cast<char*>(fileEnv.c_str()));
  env.push_back(nullptr);
  std::string filter = "--gtest_filter=UploadResumeChildProcess.UploadsUntilKilled";
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  char* argv[] = {self.data(), filter.data(), nullptr};
  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, env.data()), 0);

  const bool held = service_.WaitForHeld(1, std::chrono::seconds(60));
  kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(held) << "the child never reached the second block's fourth chunk";
  EXPECT_TRUE(WIFSIGNALED(status));
  service_.ReleaseHeld();

  // The record on disk: blockOffset 98304 and every byte before it confirmed.
  const std::string info = ReadFileToString(path + ".upinfo");
  ASSERT_GE(info.size(), HttpUploadResume::kInfoRecordSize);
  const auto le32 = [&](size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
      v = v << 8 | static_cast<uint8_t>(info[at + static_cast<size_t>(i)]);
    return v;
  };
  EXPECT_EQ(le32(0), 98304u);
  EXPECT_EQ(le32(4), kBlock + 98304u);
  EXPECT_EQ(info.size(), HttpUploadResume::kInfoRecordSize + 33u);  // block 1's ctx and ","

  const size_t before = service_.Requests().size();
  ASSERT_TRUE(RunUpload(service_.BaseUrl(), path, nullptr));

  const auto requests = service_.Requests();
  ASSERT_GT(requests.size(), before);
  const auto heldRequest = RequestsOf(service_, Op::kPutChunk)[127 + 2];
  EXPECT_EQ(requests[before].op, Op::kPutChunk);
  EXPECT_EQ(requests[before].path, heldRequest.path);
  EXPECT_EQ(requests[before].path.substr(requests[before].path.rfind('/')), "/98304");
  size_t makeBlocks = 0;
  for (size_t i = before; i < requests.size(); ++i)
    makeBlocks += requests[i].op == Op::kMakeBlock;
  EXPECT_EQ(makeBlocks, 0u);
  EXPECT_EQ(service_.Object("killed.bin"), contents_[path]);
}

}  // namespace
}  // namespace quarn::test
