// Downloads over TLS with the throw-away CA of the POSIX test server, and a download in a
// process killed with SIGKILL.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "HttpClient/implement/FileUtil.h"
#include "HttpClient/implement/HttpDownloadTask.h"
#include "HttpClient/implement/Md5.h"
#include "testing/recording_http_server.h"
#include "testing/scoped_temp_dir.h"

// Checks HttpDownloadTask against a scripted local server by its final state, the bytes on disk
// and the requests recorded. The TLS test drives tasks inside this process. The kill test needs
// the task in a process of its own, so it runs this binary again, filtered to one disabled test,
// with URL, directory and MD5 handed over in environment variables. Both children get the same
// directory, and the files left there carry the first run's progress to the second.
extern char** environ;

namespace {

using quarn::test::ReadFileToString;
using quarn::test::RecordedRequest;
using quarn::test::RecordingHttpServer;
using quarn::test::ScopedTempDir;
using quarn::test::ScriptedReply;

// The fixed seed gives the same bytes for the same size on each call. Varied content matters:
// bytes written at a wrong offset would go unnoticed in a constant fill.
std::string MakeBody(size_t size) {
  std::string body(size, '\0');
  uint32_t x = 2463534242u;
  for (char& c : body) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return body;
}

std::string HexMd5(const std::string& data) {
  Md5 md5;
  md5.Update(data.data(), data.size());
  return md5.HexDigest();
}

// Shifting makes the result independent of the host's byte order: 2097152 (0x200000) becomes 00 00
// 20 00 00 00 00 00.
std::string LittleEndian64(uint64_t value) {
  std::string bytes(8, '\0');
  for (int i = 0; i < 8; ++i)
    bytes[i] = static_cast<char>(value >> (8 * i));
  return bytes;
}

ScriptedReply FullReply(const std::string& body) {
  ScriptedReply reply;
  reply.body = body;
  return reply;
}

// The rest of `body` from the request's "Range: bytes=N-..." on, as a 206.
ScriptedReply RangeReply(const RecordedRequest& request, const std::string& body) {
  const std::string range = request.Header("Range");
  // stoull stops at the dash, so "bytes=1000-2097152" yields 1000 and the requested end is
  // ignored. It throws if no digits follow the prefix, so callers check for a Range header first.
  const size_t from = std::stoull(range.substr(strlen("bytes=")));
  ScriptedReply reply;
  reply.status = 206;
  reply.body = body.substr(from);
  // The last position is inclusive, hence size - 1: a 10-byte body resumed from 4 gives "bytes
  // 4-9/10".
  reply.headers.push_back({"Content-Range", "bytes " + std::to_string(from) + "-" +
                                                std::to_string(body.size() - 1) + "/" +
                                                std::to_string(body.size())});
  return reply;
}

class HttpDownloadTaskPosixTest : public testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so tests can rely on a running server and
  // a usable directory.
  void SetUp() override {
    ASSERT_TRUE(server_.ok());
    ASSERT_FALSE(dir_.path().empty());
    info_.url = server_.Url("/files/package.bin");
    info_.savePathUtf8 = dir_.Append("nested/dir");
    info_.saveFileNameUtf8 = "package.bin";
    filePath_ = info_.savePathUtf8 + "/package.bin";
    configPath_ = filePath_ + ".udinfo";
  }

  RecordingHttpServer server_;
  ScopedTempDir dir_;
  HttpFileInfoTag info_;
  std::string filePath_;
  std::string configPath_;
};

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
  for (const auto& c : cases) {
    HttpFileInfoTag info;
    info.url = server.Url("/tls.bin");
    info.savePathUtf8 = dir.path();
    // Separate names keep the refused case from meeting the finished file of the first one.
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

// Runs only in the child that the test below starts (it names this test in its filter).
TEST(HttpDownloadChildProcess, DISABLED_Download) {
  const char* url = getenv(kChildUrlEnv);
  const char* dir = getenv(kChildDirEnv);
  const char* md5 = getenv(kChildMd5Env);
  // getenv returns null for an unset variable, and building a std::string from null is undefined,
  // so this must come before the assignments.
  ASSERT_TRUE(url && dir && md5);
  HttpFileInfoTag info;
  info.url = url;
  info.savePathUtf8 = dir;
  info.saveFileNameUtf8 = "package.bin";
  info.originMD5 = md5;
  auto task = std::make_shared<HttpDownloadTask>(info, HttpCallback());
  task->Resume();
  task->StartThread();
  task->JoinThread();
  // With the usual gtest main, a failure here turns into a non-zero exit status, which is how the
  // parent learns the outcome.
  EXPECT_EQ(TaskSucceeded, task->state());
}

// Starts this test binary running only the child test above; -1 on failure.
pid_t SpawnChild(const std::string& url, const std::string& dir, const std::string& md5) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    env.push_back(*e);
  env.push_back(std::string(kChildUrlEnv) + "=" + url);
  env.push_back(std::string(kChildDirEnv) + "=" + dir);
  env.push_back(std::string(kChildMd5Env) + "=" + md5);
  // Pointers are collected only once env is complete; a later push_back could reallocate it and
  // leave them dangling.
  std::vector<char*> envp;
  for (std::string& e : env)
    envp.push_back(e.data());
  envp.push_back(nullptr);

  std::string self = "/proc/self/exe";
  std::string filter = "--gtest_filter=HttpDownloadChildProcess.DISABLED_Download";
  // The filter alone is not enough, since gtest skips DISABLED_ tests even when their name
  // matches.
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
    // WNOHANG makes waitpid return 0 while the child still runs. A child ended by a signal also
    // yields -1.
    if (waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid, SIGKILL);
  // Reaps the killed child so that no zombie stays behind.
  waitpid(pid, &status, 0);
  return -1;
}

TEST_F(HttpDownloadTaskPosixTest, KilledProcessResumesFromPartialFileWhenStartedAgain) {
  const std::string body = MakeBody(2 * 1024 * 1024);
  server_.SetHandler([&](const RecordedRequest& request) {
    if (request.HasHeader("Range"))
      return RangeReply(request, body);
    ScriptedReply reply = FullReply(body);
    // Stalls the first transfer at 1 MiB of 2 MiB, so the child cannot finish before it is killed.
    // A request with a Range header is answered without a hold.
    reply.hold_after_body_bytes = 1024 * 1024;
    reply.hold_limit = std::chrono::milliseconds(60000);
    return reply;
  });

  const pid_t first = SpawnChild(info_.url, info_.savePathUtf8, HexMd5(body));
  ASSERT_GT(first, 0);
  ASSERT_TRUE(server_.WaitForHolds(1, std::chrono::seconds(60)));
  // Let the held megabyte reach the child's file, then kill it with no chance to clean up.
  for (int i = 0; i < 3000 && FileSize(filePath_) < 512 * 1024; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  kill(first, SIGKILL);
  int status = 0;
  // The child must be gone before the file is measured, or the size could still grow.
  ASSERT_EQ(first, waitpid(first, &status, 0));
  ASSERT_TRUE(WIFSIGNALED(status));
  const uint64_t partial = FileSize(filePath_);
  ASSERT_GT(partial, 0u);
  ASSERT_LT(partial, body.size());
  // While the download is incomplete, the .udinfo file holds the full size as eight bytes; after
  // success it must be gone.
  EXPECT_EQ(LittleEndian64(body.size()), ReadFileToString(configPath_));
  server_.ReleaseHolds();

  const pid_t second = SpawnChild(info_.url, info_.savePathUtf8, HexMd5(body));
  ASSERT_GT(second, 0);
  EXPECT_EQ(0, WaitChild(second, std::chrono::seconds(120)));
  EXPECT_TRUE(body == ReadFileToString(filePath_));
  EXPECT_FALSE(FileExists(configPath_));
  const auto requests = server_.requests();
  // Exactly two: one plain request from the first child, and one from the second that resumes
  // directly.
  ASSERT_EQ(2u, requests.size());
  // The start must equal the size found after the kill: with 1048576 bytes on disk, the range
  // begins at 1048576, the first missing byte.
  EXPECT_EQ("bytes=" + std::to_string(partial) + "-" + std::to_string(body.size()),
            requests[1].Header("Range"));
}

}  // namespace
