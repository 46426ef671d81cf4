// The end of a process with transfers in flight and no UnInit: the test program itself runs
// as the child, plays one scenario against a server of the parent and calls exit. It must
// end with its own exit code, promptly, without a crash; a download keeps its resume state.

#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "HttpClient/HttpDownload.h"
#include "HttpClient/HttpInit.h"
#include "HttpClient/HttpRequest.h"
#include "HttpClient/HttpUpload.h"
#include "HttpClient/implement/engine/TransferEngine.h"
#include "testing/mock_storage_service.h"
#include "testing/process_runner.h"
#include "testing/recording_http_server.h"
#include "testing/scoped_temp_dir.h"

namespace quarn::test {
namespace {

constexpr int kChildExitCode = 37;
constexpr char kScenario[] = "QUARN_EXIT_SCENARIO";
constexpr char kUrl[] = "QUARN_EXIT_URL";
constexpr char kDir[] = "QUARN_EXIT_DIR";
constexpr char kExitingAt[] = "exiting at ";
constexpr char kCallbackRan[] = "callback ran";

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Waits (bounded) until `path` holds at least one byte.
void WaitForBytes(const std::string& path) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (file && file.tellg() > 0)
      return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// The child's side: runs only when the parent names a scenario.
TEST(ProcessEndChild, Run) {
  const std::string scenario = Env(kScenario);
  if (scenario.empty())
    GTEST_SKIP() << "run by ProcessEndTest as a child process";
  const std::string url = Env(kUrl);
  const std::string dir = Env(kDir);
  ASSERT_EQ(chdir(dir.c_str()), 0);
  if (scenario == "idle") {
    HttpInit::InitHttp(nullptr, nullptr, InitAll);
    HttpResponseInfoTag response;
    HttpRequest::HttpGet(HttpRequestInfo(url, 5), &response);
  } else if (scenario == "async") {
    HttpInit::InitHttp(nullptr, nullptr, InitAll);
    static HttpResponseInfoTag response;  // outlives the request, whatever exit does
    ASSERT_GE(HttpRequest::HttpGet_async(HttpRequestInfo(url, 5), &response, nullptr), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  } else if (scenario == "callback") {
    // The callback stands for one that uses main's locals: it must not start once the
    // process is ending.
    HttpInit::InitHttp(nullptr, nullptr, InitAll);
    static HttpResponseInfoTag response;
    ASSERT_GE(HttpRequest::HttpGet_async(
                  HttpRequestInfo(url, 5), &response,
                  [](const std::string&, const std::string&, HttpTaskCode, HttpResponseInfoTag*) {
                    std::printf("%s\n", kCallbackRan);
                    std::fflush(stdout);
                  }),
              0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  } else if (scenario == "download") {
    HttpInit::InitHttp(nullptr, nullptr, InitDownload);
    HttpFileInfoTag file;
    file.url = url;
    file.savePathUtf8 = dir;
    file.saveFileNameUtf8 = "big.bin";
    ASSERT_EQ(HttpDownload::StartTask(file, nullptr), HttpOk);
    WaitForBytes(dir + "/big.bin");
  } else if (scenario == "upload") {
    HttpInit::InitHttp(nullptr, nullptr, InitUpload);
    HttpUpload::SetDefaultUploadUrl(url);
    std::ofstream(dir + "/up.bin", std::ios::binary) << std::string(5 * 1024 * 1024, 'u');
    HttpUploadInfoTag upload;
    upload.url = url;
    upload.filePath = dir + "/up.bin";
    upload.formFields = {{"token", "exit-token"}};
    ASSERT_EQ(HttpUpload::StartTask(upload, nullptr), HttpOk);
    // The info file is written after the first block's first chunk; the next chunk is held
    // by the server.
    WaitForBytes(dir + "/up.bin.upinfo");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  // The parent reads this to see how long the end of the process took.
  std::printf("%s%lld\n", kExitingAt,
              static_cast<long long>(std::chrono::steady_clock::now().time_since_epoch().count()));
  std::fflush(stdout);
  std::exit(kChildExitCode);
}

class ProcessEndTest : public testing::Test {
 protected:
  // Runs the scenario in a child and checks that it ended by itself with its own code, well
  // before any transfer limit (the servers hold their replies for far longer), and that its
  // end took less than the engine's limit for transfers on callers' threads: those were
  // aborted rather than waited for.
  ProcessResult RunChild(const std::string& scenario, const std::string& url) {
    ProcessOptions options;
    options.argv = {"/proc/self/exe", "--gtest_filter=ProcessEndChild.Run"};
    options.environment = {{kScenario, scenario}, {kUrl, url}, {kDir, dir_.path()}};
    options.timeout = std::chrono::seconds(30);
    const auto start = std::chrono::steady_clock::now();
    ProcessResult result = quarn::test::RunProcess(options);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(result.started);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.signal, 0) << result.standard_error;
    EXPECT_EQ(result.exit_code, kChildExitCode) << result.standard_output << result.standard_error;
    EXPECT_LT(took, std::chrono::seconds(10));
    // steady_clock is the system's monotonic clock, the same in both processes.
    const auto ended = std::chrono::steady_clock::now();
    const size_t at = result.standard_output.find(kExitingAt);
    EXPECT_NE(at, std::string::npos) << result.standard_output;
    if (at != std::string::npos) {
      const std::chrono::steady_clock::time_point exiting(std::chrono::steady_clock::duration(
          std::stoll(result.standard_output.substr(at + sizeof(kExitingAt) - 1))));
      EXPECT_LT(ended - exiting, TransferEngine::kCallerTransferLimit) << scenario;
    }
    return result;
  }

  ScopedTempDir dir_;
};

TEST_F(ProcessEndTest, IdleAndAsyncInFlight) {
  RecordingHttpServer server;
  ASSERT_TRUE(server.ok());
  server.SetHandler([](const RecordedRequest& request) {
    ScriptedReply reply;
    reply.body = "ok";
    reply.hold_before_reply = request.target == "/hold";
    reply.hold_limit = std::chrono::seconds(40);
    return reply;
  });
  RunChild("idle", server.Url("/quick"));
  RunChild("async", server.Url("/hold"));
  const ProcessResult callback = RunChild("callback", server.Url("/hold"));
  EXPECT_EQ(callback.standard_output.find(kCallbackRan), std::string::npos)
      << "a callback ran while the process was ending";
  server.ReleaseHolds();
}

TEST_F(ProcessEndTest, DownloadRunningKeepsItsResumeState) {
  RecordingHttpServer server;
  ASSERT_TRUE(server.ok());
  server.SetHandler([](const RecordedRequest&) {
    ScriptedReply reply;
    reply.body = std::string(4 * 1024 * 1024, 'd');
    reply.headers = {{"Accept-Ranges", "bytes"}};
    reply.hold_after_body_bytes = 64 * 1024;
    reply.hold_limit = std::chrono::seconds(40);
    return reply;
  });
  RunChild("download", server.Url("/big.bin"));
  server.ReleaseHolds();
  std::ifstream data(dir_.Append("big.bin"), std::ios::binary | std::ios::ate);
  ASSERT_TRUE(data);
  EXPECT_GT(static_cast<long long>(data.tellg()), 0);
  EXPECT_TRUE(std::ifstream(dir_.Append("big.bin.udinfo")).good());
}

TEST_F(ProcessEndTest, UploadRunning) {
  MockStorageService service("exit-token");
  ASSERT_TRUE(service.Start());
  service.InjectFault(MockStorageService::Op::kPutChunk, MockStorageService::Fault::kHold, 0, -1);
  RunChild("upload", service.BaseUrl());
  service.ReleaseHeld();
}

}  // namespace
}  // namespace quarn::test
