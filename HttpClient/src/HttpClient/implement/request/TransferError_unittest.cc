#include "HttpClient/implement/request/TransferError.h"

#include <set>
#include <string>

#include "HttpClient/HttpError.h"
#include "HttpClient/HttpInit.h"
#include "HttpClient/HttpRequest.h"
#include "HttpClient/implement/UpdaterAccess.h"
#include "HttpClient/implement/test/completion_recorder.h"
#include "gtest/gtest.h"
#include "testing/closed_loopback_port.h"
#include "testing/http_request_test.h"

namespace quarn::test {
namespace {

using ErrorTest = HttpRequestTest;

HttpErrorInfo GetAndReadError(const std::string& url) {
  HttpResponseInfoTag response;
  HttpRequest::HttpGet(HttpRequestInfo(url, 5), &response);
  return HttpRequest::LastError();
}

// The failures a caller meets, each against a real peer on this machine, and what
// LastError makes of them.
TEST_F(ErrorTest, RealFailuresHaveTheirReason) {
  ClosedLoopbackPort closed;
  ASSERT_NE(closed.port(), 0);
  server_.SetHandler([](const RecordedRequest& request) {
    ScriptedReply reply;
    if (request.target == "/missing")
      reply.status = 404;
    if (request.target == "/stall")
      reply.hold_before_reply = true;
    if (request.target == "/big")
      reply.body = std::string(4096, 'b');
    return reply;
  });
  const std::string port = std::to_string(server_.port());
  const struct {
    const char* name;
    HttpErrorInfo (*run)(const std::string& base, const std::string& closedUrl);
    HttpError error;
  } cases[] = {
      {"no host", [](const std::string&, const std::string&) { return GetAndReadError("http://"); },
       HttpErrorInvalidUrl},
      {"gopher",
       [](const std::string& base, const std::string&) {
         return GetAndReadError("gopher" + base.substr(base.find(':')) + "x");
       },
       HttpErrorUnsupportedScheme},
      // A label longer than 63 bytes is no DNS name: the resolver refuses it without
      // sending a query anywhere.
      {"name that does not resolve",
       [](const std::string&, const std::string&) {
         return GetAndReadError("http://" + std::string(64, 'a') + ".test/");
       },
       HttpErrorNameResolution},
      {"refused port",
       [](const std::string&, const std::string& closedUrl) { return GetAndReadError(closedUrl); },
       HttpErrorConnect},
      // A complete answer is no failure of the request, whatever its status.
      {"404",
       [](const std::string& base, const std::string&) {
         return GetAndReadError(base + "missing");
       },
       HttpErrorNone},
      {"stalled answer",
       [](const std::string& base, const std::string&) {
         HttpResponseInfoTag response;
         HttpRequestCapped("GET", HttpRequestInfo(base + "stall", 5), 1024, 1, &response);
         return HttpRequest::LastError();
       },
       HttpErrorTimeout},
      {"body past the cap",
       [](const std::string& base, const std::string&) {
         HttpResponseInfoTag response;
         HttpGetCapped(HttpRequestInfo(base + "big", 5), 100, &response);
         return HttpRequest::LastError();
       },
       HttpErrorTooLarge},
  };
  const std::string closedUrl = "http://127.0.0.1:" + std::to_string(closed.port()) + "/";
  for (const auto& c : cases) {
    SetThreadError({HttpErrorOther, "left by an earlier request"});
    const HttpErrorInfo error = c.run(server_.Url("/"), closedUrl);
    EXPECT_EQ(error.error, c.error) << c.name << ": " << error.detail;
    EXPECT_EQ(error.detail.empty(), c.error == HttpErrorNone) << c.name << ": " << error.detail;
  }
  server_.ReleaseHolds();
}

// A peer whose certificate no trusted CA signed; the Windows test support has no TLS server.
TEST_F(ErrorTest, UntrustedPeerIsAVerificationFailure) {
  RecordingHttpServer tls(RecordingHttpServer::Mode::kHttps);
  if (!tls.ok())
    GTEST_SKIP() << "no TLS test server here";
  const HttpErrorInfo error = GetAndReadError(tls.Url("/"));
  EXPECT_EQ(error.error, HttpErrorTlsVerify) << error.detail;
  EXPECT_FALSE(error.detail.empty());
  // Trusting its CA mends it: the reason was the verification, nothing else.
  HttpInit::SetCaFile(tls.ca_file());
  EXPECT_EQ(GetAndReadError(tls.Url("/")).error, HttpErrorNone);
}

// Inside the completion callback LastError is the completed request's; the thread that
// started it keeps its own.
TEST_F(ErrorTest, CompletionCallbackSeesItsRequestsError) {
  ClosedLoopbackPort closed;
  ASSERT_NE(closed.port(), 0);
  HttpInit::InitHttp(HttpCallback(), HttpLogFunc(nullptr), InitAll);
  CompletionRecorder recorder;
  HttpResponseInfoTag refusedResponse;
  HttpResponseInfoTag okResponse;
  SetThreadError({});
  ASSERT_GE(HttpRequest::HttpGet_async(
                HttpRequestInfo("http://127.0.0.1:" + std::to_string(closed.port()) + "/", 5),
                &refusedResponse, recorder.Callback("refused")),
            0);
  ASSERT_TRUE(recorder.WaitFor(1));
  ASSERT_GE(HttpRequest::HttpGet_async(HttpRequestInfo(server_.Url("/"), 5), &okResponse,
                                       recorder.Callback("ok")),
            0);
  ASSERT_TRUE(recorder.WaitFor(2));
  HttpInit::UnInit();

  const auto entries = recorder.Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].error.error, HttpErrorConnect) << entries[0].error.detail;
  EXPECT_NE(entries[0].error.detail.find("127.0.0.1"), std::string::npos)
      << "libcurl's own sentence names the peer: " << entries[0].error.detail;
  // The next completion on the same thread does not inherit it.
  EXPECT_EQ(entries[1].error.error, HttpErrorNone) << entries[1].error.detail;
  EXPECT_EQ(HttpRequest::LastError().error, HttpErrorNone);
}

TEST(HttpErrorTextTest, EveryReasonHasItsOwnName) {
  std::set<std::string> names;
  for (int32_t n = HttpErrorNone; n <= HttpErrorOther; ++n) {
    const std::string name = HttpErrorText(static_cast<HttpError>(n));
    EXPECT_NE(name, "unknown") << n;
    EXPECT_TRUE(names.insert(name).second) << name;
  }
  EXPECT_STREQ(HttpErrorText(HttpErrorConnect), "connection failed");
  EXPECT_STREQ(HttpErrorText(static_cast<HttpError>(HttpErrorOther + 1)), "unknown");
}

}  // namespace
}  // namespace quarn::test
