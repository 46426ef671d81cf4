// Requests and downloads of the Windows build through its own TLS library and a forward proxy,
// against the host's TLS fronts and proxy (testing/network_peers.h) in front of a plain server
// of the test. Host names only: the Windows TLS library matches a certificate's names, so
// https://127.0.0.1/ is refused where https://localhost/ is verified. (Wine's TLS does not
// verify peers against the system store, so only the CA file's verification is tested here.)

#include <gtest/gtest.h>

#include <string>

#include "HttpClient/HttpInit.h"
#include "HttpClient/HttpRequest.h"
#include "HttpClient/implement/download/HttpDownloadTask.h"
#include "HttpClient/implement/test/download_task_test.h"
#include "testing/download_test_support.h"
#include "testing/http_request_test.h"
#include "testing/network_peers.h"

namespace quarn::test {
namespace {

class WindowsNetworkTest : public HttpRequestTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(HttpRequestTest::SetUp());
    server_.SetHandler([](const RecordedRequest& request) { return Reply(200, request.target); });
  }

  // A GET of `url`: the status, or 0 when the request failed.
  static long Get(const std::string& url) {
    HttpRequestInfo request;
    request.url = url;
    HttpResponseInfoTag response;
    if (!HttpRequest::HttpGet(request, &response))
      return 0;
    return response.responseCode;
  }

  static std::string FrontUrl(uint16_t port, const std::string& path) {
    return "https://localhost:" + std::to_string(port) + path;
  }
};

TEST_F(WindowsNetworkTest, PeersAreVerifiedAgainstTheCaFile) {
  QUARN_REQUIRE_NETWORK_PEERS(peers);
  const std::string ca = dir_.Append("ca.pem");
  ASSERT_TRUE(peers.WriteCaFile(ca));
  const struct {
    const char* certificate;
    bool verified;
  } cases[] = {
      {NetworkPeers::kLocalhost, true},
      {NetworkPeers::kWrongHost, false},
      {NetworkPeers::kSelfSigned, false},
      // Revocation is checked on a best-effort basis: servers that cannot be reached do not
      // fail the peer.
      {NetworkPeers::kUnreachableCrl, true},
  };
  HttpInit::SetCaFile(ca);
  for (const auto& c : cases) {
    const std::optional<uint16_t> front = peers.OpenTlsFront(server_.port(), c.certificate);
    ASSERT_TRUE(front) << c.certificate;
    const size_t before = server_.request_count();
    EXPECT_EQ(Get(FrontUrl(*front, "/checked")), c.verified ? 200 : 0) << c.certificate;
    // A refused peer never sees the request.
    EXPECT_EQ(server_.request_count(), before + (c.verified ? 1 : 0)) << c.certificate;
  }
}

TEST_F(WindowsNetworkTest, ProxyCarriesRequestsAndTunnelsTls) {
  QUARN_REQUIRE_NETWORK_PEERS(peers);
  const std::string ca = dir_.Append("ca.pem");
  ASSERT_TRUE(peers.WriteCaFile(ca));
  const std::optional<std::string> proxy = peers.ProxyUrl();
  ASSERT_TRUE(proxy);
  const std::optional<uint16_t> front =
      peers.OpenTlsFront(server_.port(), NetworkPeers::kLocalhost);
  ASSERT_TRUE(front);
  const std::string proxyPort = proxy->substr(proxy->rfind(':') + 1);

  HttpInit::SetProxy("127.0.0.1", proxyPort);
  HttpInit::SetCaFile(ca);
  EXPECT_EQ(Get(server_.Url("/through-proxy")), 200);
  EXPECT_EQ(Get(FrontUrl(*front, "/tunnelled")), 200);

  const std::optional<std::string> log = peers.ProxyLog();
  ASSERT_TRUE(log);
  EXPECT_NE(log->find("GET http://127.0.0.1:" + std::to_string(server_.port()) + "/through-proxy"),
            std::string::npos)
      << *log;
  EXPECT_NE(log->find("CONNECT localhost:" + std::to_string(*front)), std::string::npos) << *log;
}

class WindowsDownloadTest : public DownloadTaskTest {
 protected:
  void TearDown() override {
    HttpInit::SetProxy("", "");
    HttpInit::SetCaFile("");
  }

  // Downloads the body that the server gives, over a TLS front verified with the test CA;
  // the task's end state.
  HttpTaskCode DownloadOverTls(const NetworkPeers& peers, const std::string& body) {
    const std::string ca = dir_.Append("ca.pem");
    EXPECT_TRUE(peers.WriteCaFile(ca));
    const std::optional<uint16_t> front =
        peers.OpenTlsFront(server_.port(), NetworkPeers::kLocalhost);
    if (!front)
      return TaskFailed;
    front_ = *front;
    info_.url = "https://localhost:" + std::to_string(*front) + "/files/package.bin";
    info_.certPath = ca;
    info_.originMD5 = HexMd5(body);
    auto task = std::make_shared<HttpDownloadTask>(info_, HttpCallback());
    task->Resume();
    task->StartThread();
    task->JoinThread();
    HttpTaskInfo result;
    task->GetInfo(result);
    return result.taskCode;
  }

  ScopedFastRetries fastRetries_;
  uint16_t front_ = 0;
};

TEST_F(WindowsDownloadTest, VerifiedDownloadThroughTheProxy) {
  QUARN_REQUIRE_NETWORK_PEERS(peers);
  const std::string body = MakeBody(3 * 1024 * 1024 + 5);
  server_.SetHandler([&body](const RecordedRequest&) { return FullReply(body); });
  const std::optional<std::string> proxy = peers.ProxyUrl();
  ASSERT_TRUE(proxy);
  HttpInit::SetProxy("127.0.0.1", proxy->substr(proxy->rfind(':') + 1));

  EXPECT_EQ(DownloadOverTls(peers, body), TaskSucceeded);
  EXPECT_TRUE(ReadFileToString(filePath_) == body) << "the file differs from the body";
  const std::optional<std::string> log = peers.ProxyLog();
  ASSERT_TRUE(log);
  EXPECT_NE(log->find("CONNECT localhost:" + std::to_string(front_)), std::string::npos) << *log;
}

TEST_F(WindowsDownloadTest, DownloadCutOffOverTlsResumesWithARange) {
  QUARN_REQUIRE_NETWORK_PEERS(peers);
  const std::string body = MakeBody(3 * 1024 * 1024 + 5);
  // The first answer breaks off a third of the way; a range finishes the file.
  server_.SetHandler([&body](const RecordedRequest& request) {
    if (request.HasHeader("Range"))
      return RangeReply(request, body);
    ScriptedReply reply = FullReply(body);
    reply.close_after_body_bytes = body.size() / 3;
    return reply;
  });

  EXPECT_EQ(DownloadOverTls(peers, body), TaskSucceeded);
  EXPECT_TRUE(ReadFileToString(filePath_) == body) << "the file differs from the body";
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_FALSE(requests[0].HasHeader("Range"));
  EXPECT_EQ(requests[1].Header("Range").substr(0, 6), "bytes=");
  EXPECT_NE(requests[1].Header("Range").substr(0, 8), "bytes=0-");
}

}  // namespace
}  // namespace quarn::test
