// Requests through tinyproxy, over TLS with the throw-away CA of the POSIX test server, and
// the cookie file's POSIX permission bits.

#include <sys/stat.h>

#include <string>

#include "HttpClient/HttpInit.h"
#include "HttpClient/HttpRequest.h"
#include "HttpClient/implement/request/HttpRequestImpl.h"
#include "gtest/gtest.h"
#include "testing/http_request_test.h"
#include "testing/tinyproxy_fixture.h"

namespace {

using quarn::test::RecordedRequest;
using quarn::test::RecordingHttpServer;
using quarn::test::ScriptedReply;
using quarn::test::TinyproxyProcess;

using HttpRequestPosixTest = quarn::test::HttpRequestTest;

// A cookie received by one request must reach the cookie file readable by its owner only, and must
// go out again with a later request to the same server.
TEST_F(HttpRequestPosixTest, ReceivedCookiesAreKeptInAnOwnerOnlyFile) {
  server_.SetHandler([](const RecordedRequest&) {
    ScriptedReply reply = Reply(200, "");
    reply.headers = {{"Set-Cookie", "sid=s3cr3t; Path=/"}};
    return reply;
  });
  ASSERT_TRUE(HttpRequest::HttpGet(HttpRequestInfo(server_.Url("/login"), 0), nullptr));
  HttpInit::UnInit();  // writes the jar now rather than within a few seconds
  struct stat info {};
  ASSERT_EQ(stat(dir_.Append("cookie").c_str(), &info), 0);
  // st_mode also holds the file type, so the mask keeps just the nine permission bits; 0600 is
  // read and write for the owner and nothing for group or others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // Finding the value proves that the permissions above belong to a file that really holds the
  // cookie, not to an empty one.
  EXPECT_NE(quarn::test::ReadFileToString(dir_.Append("cookie")).find("s3cr3t"), std::string::npos);

  // No set-up call stands between UnInit and this request: it has to work all the same and still
  // carry the cookie.
  ASSERT_TRUE(HttpRequest::HttpGet(HttpRequestInfo(server_.Url("/next"), 0), nullptr));
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_FALSE(requests[0].HasHeader("Cookie"));
  EXPECT_EQ(requests[1].Header("Cookie"), "sid=s3cr3t");
}

TEST_F(HttpRequestPosixTest, ProxyIsUsedAfterSetProxyAndDroppedWhenHostOrPortIsEmpty) {
  TinyproxyProcess proxy;
  QUARN_START_TINYPROXY(proxy);
  const std::string port = std::to_string(proxy.port());
  struct Step {
    std::string host;
    std::string port;
    bool proxied;
  };
  // Each removal follows a step that went through the proxy, so a setting that was not cleared
  // would show up as a proxied request in steps 1 and 3.
  const Step steps[] = {
      {proxy.host(), port, true},
      {"", port, false},  // an empty host removes the proxy
      {proxy.host(), port, true},
      {proxy.host(), "", false},  // so does an empty port
  };
  // Each reply closes its connection: tinyproxy relays a kept-alive connection's later
  // requests without marking them, which would hide whether they went through it.
  server_.SetHandler([](const RecordedRequest&) {
    ScriptedReply reply = Reply(200, "");
    reply.close_connection = true;
    return reply;
  });
  for (const Step& step : steps) {
    // Must come before the request, since the setting applies to handles made afterwards.
    HttpInit::SetProxy(step.host, step.port);
    HttpResponseInfoTag response;
    ASSERT_TRUE(HttpRequest::HttpGet(HttpRequestInfo(server_.Url("/p"), 5), &response));
    EXPECT_EQ(response.responseCode, 200);
  }
  const auto requests = server_.requests();
  // The loop below indexes requests by step, so a differing count has to end the test here.
  ASSERT_EQ(requests.size(), std::size(steps));
  for (size_t i = 0; i < std::size(steps); ++i) {
    // Comparing two bools catches both errors: a proxy that was skipped and one that is still in
    // use after its removal.
    EXPECT_EQ(requests[i].Header("Via").find("tinyproxy") != std::string::npos, steps[i].proxied)
        << "step " << i;
  }
}

TEST_F(HttpRequestPosixTest, UntrustedCertificateIsRefusedUnlessItsCaFileIsSet) {
  RecordingHttpServer tls(RecordingHttpServer::Mode::kHttps);
  ASSERT_TRUE(tls.ok());
  tls.SetHandler([](const RecordedRequest&) { return Reply(200, "over tls"); });
  const std::string url = tls.Url("/s");

  HttpResponseInfoTag refused;
  EXPECT_FALSE(HttpRequest::HttpGet(HttpRequestInfo(url, 5), &refused));
  // The handshake fails before any HTTP reply is read, so there is no status to store.
  EXPECT_EQ(refused.responseCode, 0);
  const auto log = log_.Take();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].message,
            "send post faild:" + url + " |error:SSL peer certificate or SSH remote key was not OK");

  // The URL stays the same as before, so the CA file is the one thing that turns refusal into
  // success.
  HttpInit::SetCaFile(tls.ca_file());
  HttpResponseInfoTag accepted;
  ASSERT_TRUE(HttpRequest::HttpGet(HttpRequestInfo(url, 5), &accepted));
  EXPECT_EQ(accepted.responseCode, 200);
  EXPECT_EQ(accepted.body, "over tls");
  // Two attempts but one recorded request: the refused one ended before its request was sent.
  EXPECT_EQ(tls.request_count(), 1u);
}

}  // namespace
