#include "HttpClient/implement/engine/CookieJar.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "HttpClient/HttpInit.h"
#include "HttpClient/HttpRequest.h"
#include "HttpClient/implement/engine/TransferEngine.h"
#include "testing/local_server_test.h"

namespace {

using quarn::test::RecordedRequest;
using quarn::test::ScriptedReply;

// The jar is the process's; every test of this program starts and ends with an empty jar
// not yet read, as a fresh process would, so no test sees another's cookies or writes its
// jar into another test's directory.
class FreshCookieJarPerTest : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo&) override {
    TransferEngine::Get().cookieJarForTesting().ResetForTesting();
  }
  void OnTestEnd(const testing::TestInfo&) override {
    TransferEngine::Get().cookieJarForTesting().ResetForTesting();
  }
};

[[maybe_unused]] const bool kFreshJarRegistered = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new FreshCookieJarPerTest);
  return true;
}();

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

class CookieJarTest : public quarn::test::LocalServerTest {
 protected:
  std::string CookieFile() const { return dir_.Append("cookie"); }
};

// The file is read at first use: its cookies go out with the first request, and the jar is
// written back whole, the file's cookies and the new ones together.
TEST_F(CookieJarTest, LoadedAtFirstUseAndWrittenBackWhole) {
  WriteFile(CookieFile(),
            "# Netscape HTTP Cookie File\n\n"
            "127.0.0.1\tFALSE\t/\tFALSE\t0\told\tone\n"
            "#HttpOnly_127.0.0.1\tFALSE\t/\tFALSE\t0\thidden\ttwo\r\n");
  server_.SetHandler([](const RecordedRequest& request) {
    ScriptedReply reply;
    if (request.target == "/set")
      reply.headers = {{"Set-Cookie", "fresh=three; Path=/"}};
    return reply;
  });
  ASSERT_TRUE(HttpRequest::HttpGet(HttpRequestInfo(server_.Url("/set"), 5), nullptr));
  ASSERT_TRUE(HttpRequest::HttpGet(HttpRequestInfo(server_.Url("/next"), 5), nullptr));
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[0].Header("Cookie").find("old=one"), std::string::npos);
  EXPECT_NE(requests[0].Header("Cookie").find("hidden=two"), std::string::npos);
  EXPECT_NE(requests[1].Header("Cookie").find("fresh=three"), std::string::npos);

  TransferEngine::Get().SaveCookies();
  const std::string saved = quarn::test::ReadFileToString(CookieFile());
  EXPECT_EQ(saved.rfind("# Netscape HTTP Cookie File\n", 0), 0u);
  for (const char* line : {"127.0.0.1\tFALSE\t/\tFALSE\t0\told\tone\n",
                           "#HttpOnly_127.0.0.1\tFALSE\t/\tFALSE\t0\thidden\ttwo\n",
                           "127.0.0.1\tFALSE\t/\tFALSE\t0\tfresh\tthree\n"}) {
    EXPECT_NE(saved.find(line), std::string::npos) << line;
  }
}

// Many requests that end together each add their cookie to the one jar: none is lost, in
// memory or in the file.
TEST_F(CookieJarTest, ConcurrentRequestsLoseNoCookie) {
  server_.SetHandler([](const RecordedRequest& request) {
    ScriptedReply reply;
    reply.headers = {{"Set-Cookie", "c" + request.target.substr(1) + "=v; Path=/"}};
    return reply;
  });
  constexpr int kRequests = 40;
  HttpInit::InitHttp(nullptr, nullptr, static_cast<HttpInitType>(0));
  std::vector<HttpResponseInfoTag> responses(kRequests);
  std::vector<int32_t> ids;
  for (int i = 0; i < kRequests; ++i) {
    ids.push_back(HttpRequest::HttpGet_async(
        HttpRequestInfo(server_.Url("/" + std::to_string(i)), 5), &responses[i], nullptr));
    ASSERT_GE(ids.back(), 0);
  }
  // Synchronous requests from other threads meanwhile.
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([this, t] {
      HttpRequest::HttpGet(HttpRequestInfo(server_.Url("/" + std::to_string(100 + t)), 5), nullptr);
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  for (int32_t id : ids)
    HttpRequest::Join(id);
  HttpInit::UnInit();  // writes the jar

  const std::string saved = quarn::test::ReadFileToString(CookieFile());
  for (int i : {0, 1, 17, 39, 100, 103}) {
    EXPECT_NE(saved.find("\tc" + std::to_string(i) + "\tv\n"), std::string::npos) << i;
  }
  int lines = 0;
  for (char c : saved)
    lines += c == '\n';
  EXPECT_EQ(lines, 3 + kRequests + 4);  // the header's three lines, then one per cookie
}

// A jar that did not change is not rewritten; one that cannot be read is skipped, not fatal.
TEST_F(CookieJarTest, UnchangedJarIsNotRewritten) {
  const std::string original = "# hand-written\n127.0.0.1\tFALSE\t/\tFALSE\t0\tkeep\tme\n";
  WriteFile(CookieFile(), original);
  ASSERT_TRUE(HttpRequest::HttpGet(HttpRequestInfo(server_.Url("/plain"), 5), nullptr));
  TransferEngine::Get().SaveCookies();
  EXPECT_EQ(quarn::test::ReadFileToString(CookieFile()), original);
}

}  // namespace
