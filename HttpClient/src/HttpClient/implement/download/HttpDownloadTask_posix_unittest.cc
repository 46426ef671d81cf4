// Downloads over TLS with the throw-away CA of the POSIX test server, a download in a
// process killed with SIGKILL, one under a file size limit, and links and FIFOs planted
// where the download writes.

#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <optional>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "HttpClient/implement/download/HttpDownloadTask.h"
#include "HttpClient/implement/platform/FileUtil.h"
#include "HttpClient/implement/test/download_task_test.h"
#include "testing/download_test_support.h"
#include "testing/http_log_capture.h"
#include "testing/recording_http_server.h"
#include "testing/scoped_temp_dir.h"

extern char** environ;

namespace quarn::test {
namespace {

// A line of `logs`, as "function|level|message", starts with `prefix`.
bool HasLogLineStartingWith(const HttpLogCapture& logs, const std::string& prefix) {
  const std::vector<std::string> lines = LogLinesAsText(logs);
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
}

class HttpDownloadTaskPosixTest : public DownloadTaskTest {};

TEST(HttpDownloadTlsTest, PeerIsVerifiedAgainstCertPathOrRefused) {
  RecordingHttpServer server(RecordingHttpServer::Mode::kHttps);
  ASSERT_TRUE(server.ok());
  ScopedTempDir dir;
  const std::string body = MakeBody(50000);
  server.SetHandler([&](const RecordedRequest&) { return FullReply(body); });
  struct {
    bool withCertPath;
    HttpTaskCode outcome;
  } const cases[] = {
      {true, TaskSucceeded},
      // The server's CA is in no system store: without certPath the peer is not trusted.
      {false, TaskFailed},
  };
  // The refused peer is tried again; a few milliseconds apart here.
  const ScopedFastRetries fastRetries;
  for (const auto& c : cases) {
    HttpFileInfoTag info;
    info.url = server.Url("/tls.bin");
    info.savePathUtf8 = dir.path();
    info.saveFileNameUtf8 = c.withCertPath ? "with.bin" : "without.bin";
    if (c.withCertPath)
      info.certPath = server.ca_file();
    auto task = std::make_shared<HttpDownloadTask>(info, HttpCallback());
    task->Resume();
    task->StartThread();
    task->JoinThread();
    EXPECT_EQ(c.outcome, task->state()) << info.saveFileNameUtf8;
    if (c.outcome == TaskSucceeded) {
      EXPECT_TRUE(body == ReadFileToString(dir.Append(info.saveFileNameUtf8)));
    }
  }
  // Only the verified transfer got as far as a request.
  EXPECT_EQ(1u, server.request_count());
}

// --- A download in a process killed with SIGKILL, then started again. ---------------------

constexpr char kChildUrlEnv[] = "QUARN_DOWNLOAD_CHILD_URL";
constexpr char kChildDirEnv[] = "QUARN_DOWNLOAD_CHILD_DIR";
constexpr char kChildMd5Env[] = "QUARN_DOWNLOAD_CHILD_MD5";
// Optional: a file size limit (RLIMIT_FSIZE) for the child, and then the run must fail.
constexpr char kChildSizeLimitEnv[] = "QUARN_DOWNLOAD_CHILD_SIZE_LIMIT";

// Runs only in the child that the test below starts (it names this test in its filter).
TEST(HttpDownloadChildProcess, DISABLED_Download) {
  const char* url = getenv(kChildUrlEnv);
  const char* dir = getenv(kChildDirEnv);
  const char* md5 = getenv(kChildMd5Env);
  ASSERT_TRUE(url && dir && md5);
  const char* sizeLimit = getenv(kChildSizeLimitEnv);
  std::optional<HttpLogCapture> logs;
  if (sizeLimit) {
    // A write past the limit then fails with EFBIG instead of ending the process.
    signal(SIGXFSZ, SIG_IGN);
    const rlim_t limit = std::stoull(sizeLimit);
    const struct rlimit rl = {limit, limit};
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &rl));
    logs.emplace();
  }
  HttpFileInfoTag info;
  info.url = url;
  info.savePathUtf8 = dir;
  info.saveFileNameUtf8 = "package.bin";
  info.originMD5 = md5;
  auto task = std::make_shared<HttpDownloadTask>(info, HttpCallback());
  task->Resume();
  task->StartThread();
  task->JoinThread();
  if (!sizeLimit) {
    EXPECT_EQ(TaskSucceeded, task->state());
    return;
  }
  // The short write ends the run, and the count of bytes is what the file holds.
  HttpTaskInfo result;
  task->GetInfo(result);
  EXPECT_EQ(TaskFailed, result.taskCode);
  EXPECT_EQ(FileSize(task->filePath()), result.downloadedSize);
  EXPECT_LE(result.downloadedSize, std::stoull(sizeLimit));
  // Seen by the transfer's next write, or by the end of the attempt when none came.
  EXPECT_TRUE(HasLogLineStartingWith(*logs, "OnWriteFunction|2|file write failed:package.bin") ||
              HasLogLineStartingWith(*logs, "DoDownloadTask|2|file write failed:package.bin"));
  EXPECT_TRUE(HasLogLineStartingWith(*logs, "DoDownloadTask|2|file write failed, giving up:"));
}

// Starts this test binary running only the child test above; -1 on failure.
pid_t SpawnChild(const std::string& url,
                 const std::string& dir,
                 const std::string& md5,
                 const std::string& sizeLimit = "") {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    env.push_back(*e);
  if (!sizeLimit.empty())
    env.push_back(std::string(kChildSizeLimitEnv) + "=" + sizeLimit);
  env.push_back(std::string(kChildUrlEnv) + "=" + url);
  env.push_back(std::string(kChildDirEnv) + "=" + dir);
  env.push_back(std::string(kChildMd5Env) + "=" + md5);
  std::vector<char*> envp;
  for (std::string& e : env)
    envp.push_back(e.data());
  envp.push_back(nullptr);

  std::string self = "/proc/self/exe";
  std::string filter = "--gtest_filter=HttpDownloadChildProcess.DISABLED_Download";
  std::string disabled = "--gtest_also_run_disabled_tests";
  char* argv[] = {self.data(), filter.data(), disabled.data(), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()) != 0)
    return -1;
  return pid;
}

// Waits up to `limit` for the child; its exit status, or -1 when it had to be killed.
int WaitChild(pid_t pid, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    if (waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

// The second process continues the partial file only while the server still has the file
// the first one began (If-Range with its entity tag); a changed file comes back whole and
// replaces the partial one.
TEST_F(HttpDownloadTaskPosixTest, KilledProcessResumesOnlyTheSameFile) {
  const std::string first = MakeBody(2 * 1024 * 1024);
  const std::string changed = MakeBody(2 * 1024 * 1024 + 5).substr(5);
  for (const bool serverChanged : {false, true}) {
    SCOPED_TRACE(serverChanged ? "changed" : "unchanged");
    RecordingHttpServer server;
    ASSERT_TRUE(server.ok());
    ScopedTempDir dir;
    const std::string filePath = dir.Append("package.bin");
    std::mutex mutex;
    bool secondRun = false;  // guarded by mutex
    server.SetHandler([&](const RecordedRequest& request) {
      std::lock_guard<std::mutex> lock(mutex);
      const bool isNew = secondRun && serverChanged;
      const std::string& body = isNew ? changed : first;
      const std::string etag = isNew ? "\"v2\"" : "\"v1\"";
      ScriptedReply reply = FullReply(body);
      if (request.HasHeader("Range") && request.Header("If-Range") == etag)
        reply = RangeReply(request, body);
      else if (!secondRun)
        reply.hold_after_body_bytes = 1024 * 1024;
      reply.headers.push_back({"ETag", etag});
      reply.hold_limit = std::chrono::milliseconds(60000);
      return reply;
    });

    const pid_t killed = SpawnChild(server.Url("/package.bin"), dir.path(), HexMd5(first));
    ASSERT_GT(killed, 0);
    ASSERT_TRUE(server.WaitForHolds(1, std::chrono::seconds(60)));
    // Let the held megabyte reach the child's file, then kill it with no chance to clean up.
    for (int i = 0; i < 3000 && FileSize(filePath) < 512 * 1024; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    kill(killed, SIGKILL);
    int status = 0;
    ASSERT_EQ(killed, waitpid(killed, &status, 0));
    ASSERT_TRUE(WIFSIGNALED(status));
    const uint64_t partial = FileSize(filePath);
    ASSERT_GT(partial, 0u);
    ASSERT_LT(partial, first.size());
    // The size, then the validator: the older 8-byte form stays a prefix.
    EXPECT_EQ(LittleEndian64(first.size()) + "QRV1\"v1\"", ReadFileToString(filePath + ".udinfo"));
    {
      std::lock_guard<std::mutex> lock(mutex);
      secondRun = true;
    }
    server.ReleaseHolds();

    const std::string& expected = serverChanged ? changed : first;
    const pid_t second = SpawnChild(server.Url("/package.bin"), dir.path(), HexMd5(expected));
    ASSERT_GT(second, 0);
    EXPECT_EQ(0, WaitChild(second, std::chrono::seconds(120)));
    EXPECT_TRUE(expected == ReadFileToString(filePath));
    EXPECT_FALSE(FileExists(filePath + ".udinfo"));
    const auto requests = server.requests();
    ASSERT_EQ(2u, requests.size());
    EXPECT_EQ("bytes=" + std::to_string(partial) + "-" + std::to_string(first.size()),
              requests[1].Header("Range"));
    EXPECT_EQ("\"v1\"", requests[1].Header("If-Range"));
  }
}

// A file size limit cuts a write short: the run fails at once with its log line, and the
// byte count never passes what is on disk (checked in the child).
TEST_F(HttpDownloadTaskPosixTest, ShortWriteFailsTheRunAndKeepsTheCountTrue) {
  const std::string body = MakeBody(300000);
  server_.SetHandler([&](const RecordedRequest&) { return FullReply(body); });
  const pid_t child = SpawnChild(info_.url, info_.savePathUtf8, HexMd5(body), "100000");
  ASSERT_GT(child, 0);
  EXPECT_EQ(0, WaitChild(child, std::chrono::seconds(60)));
  EXPECT_EQ(1u, server_.request_count());
}

// A link or FIFO planted at the target or at its resume file is refused before any
// request: nothing outside the directory is written, the FIFO is never opened.
TEST_F(HttpDownloadTaskPosixTest, PlantedLinkOrFifoIsRefused) {
  server_.SetHandler([&](const RecordedRequest&) { return FullReply(MakeBody(1000)); });
  const HttpLogCapture logs;
  enum class Plant { kLinkToFile, kDanglingLink, kFifo };
  struct Case {
    const char* name;
    bool atResumeFile;
    Plant plant;
  } const cases[] = {
      {"target link to a file", false, Plant::kLinkToFile},
      {"target dangling link", false, Plant::kDanglingLink},
      {"target fifo", false, Plant::kFifo},
      {"resume file link to a file", true, Plant::kLinkToFile},
      {"resume file dangling link", true, Plant::kDanglingLink},
      {"resume file fifo", true, Plant::kFifo},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir outside;
    ScopedTempDir dir;
    const std::string victim = outside.Append("victim");
    ASSERT_TRUE(WriteStringToFile(victim, "precious"));
    const std::string target = dir.Append("package.bin");
    const std::string planted = c.atResumeFile ? target + ".udinfo" : target;
    if (c.atResumeFile) {
      ASSERT_TRUE(WriteStringToFile(target, "partial"));
    }
    switch (c.plant) {
      case Plant::kLinkToFile:
        std::filesystem::create_symlink(victim, planted);
        break;
      case Plant::kDanglingLink:
        std::filesystem::create_symlink(outside.Append("created"), planted);
        break;
      case Plant::kFifo:
        ASSERT_EQ(0, mkfifo(planted.c_str(), 0600));
        break;
    }
    HttpFileInfoTag info;
    info.url = server_.Url("/package.bin");
    info.savePathUtf8 = dir.path();
    info.saveFileNameUtf8 = "package.bin";
    info.cover = true;
    auto task = std::make_shared<HttpDownloadTask>(info, HttpCallback());
    task->Resume();
    task->StartThread();
    task->JoinThread();
    EXPECT_EQ(TaskFailed, task->state());
    task.reset();
    EXPECT_EQ("precious", ReadFileToString(victim));
    EXPECT_FALSE(std::filesystem::exists(outside.Append("created")));
    EXPECT_TRUE(HasLogLineStartingWith(logs, "DoDownloadTask|2|refused, a link or special file"));
  }
  EXPECT_EQ(0u, server_.request_count());
}

}  // namespace
}  // namespace quarn::test
