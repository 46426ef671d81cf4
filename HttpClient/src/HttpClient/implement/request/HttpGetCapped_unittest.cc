#include "HttpClient/implement/UpdaterAccess.h"

#include <chrono>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/closed_loopback_port.h"
#include "testing/local_server_test.h"

namespace {

using quarn::test::RecordedRequest;
using quarn::test::ScriptedReply;

constexpr size_t kLimit = 1000;

using HttpGetCappedTest = quarn::test::LocalServerTest;

enum class Framing { kContentLength, kChunked, kCloseDelimited };

struct BodyCase {
  const char* name;
  Framing framing;
  size_t body_size;
  HttpCappedResult result;
};

class HttpGetCappedBodyTest : public HttpGetCappedTest,
                              public testing::WithParamInterface<BodyCase> {};

// However the body is framed, the limit holds to the byte, and a body past it never ends up
// in the response record beyond the limit.
TEST_P(HttpGetCappedBodyTest, KeepsTheLimitUnderEveryFraming) {
  const BodyCase& c = GetParam();
  server_.SetHandler([&c](const RecordedRequest&) {
    ScriptedReply reply;
    reply.body = std::string(c.body_size, 'x');
    reply.chunked = c.framing == Framing::kChunked;
    reply.close_delimited = c.framing == Framing::kCloseDelimited;
    reply.write_size = 100;
    return reply;
  });
  HttpResponseInfoTag response;
  EXPECT_EQ(HttpGetCapped(HttpRequestInfo(server_.Url("/a"), 0), kLimit, &response), c.result);
  EXPECT_EQ(response.responseCode, 200);
  if (c.result == HttpCappedResult::kComplete)
    EXPECT_EQ(response.body, std::string(c.body_size, 'x'));
  else
    EXPECT_LE(response.body.size(), kLimit);
}

INSTANTIATE_TEST_SUITE_P(
    All,
    HttpGetCappedBodyTest,
    testing::Values(
        BodyCase{"LengthAtLimit", Framing::kContentLength, kLimit, HttpCappedResult::kComplete},
        BodyCase{"LengthPastLimit", Framing::kContentLength, kLimit + 1,
                 HttpCappedResult::kBodyTooLarge},
        BodyCase{"ChunkedAtLimit", Framing::kChunked, kLimit, HttpCappedResult::kComplete},
        BodyCase{"ChunkedPastLimit", Framing::kChunked, kLimit + 1,
                 HttpCappedResult::kBodyTooLarge},
        BodyCase{"UntilCloseAtLimit", Framing::kCloseDelimited, kLimit,
                 HttpCappedResult::kComplete},
        BodyCase{"UntilClosePastLimit", Framing::kCloseDelimited, kLimit + 1,
                 HttpCappedResult::kBodyTooLarge},
        BodyCase{"Empty", Framing::kContentLength, 0, HttpCappedResult::kComplete}),
    [](const testing::TestParamInfo<BodyCase>& param_info) { return param_info.param.name; });

// A huge answer is cut off after the limit instead of being read to its end.
TEST_F(HttpGetCappedTest, HugeBodyIsAbortedEarly) {
  server_.SetHandler([](const RecordedRequest&) {
    ScriptedReply reply;
    reply.body = std::string(32 * 1024 * 1024, 'x');
    reply.close_delimited = true;
    return reply;
  });
  HttpResponseInfoTag response;
  EXPECT_EQ(HttpGetCapped(HttpRequestInfo(server_.Url("/huge"), 0), 1024 * 1024, &response),
            HttpCappedResult::kBodyTooLarge);
  EXPECT_LE(response.body.size(), 1024u * 1024u);
}

TEST_F(HttpGetCappedTest, EndlessHeadersAreAborted) {
  server_.SetHandler([](const RecordedRequest&) {
    ScriptedReply reply;
    for (int i = 0; i < 200; ++i)
      reply.headers.emplace_back("X-Filler-" + std::to_string(i), std::string(1000, 'h'));
    reply.body = "{}";
    return reply;
  });
  HttpResponseInfoTag response;
  EXPECT_EQ(HttpGetCapped(HttpRequestInfo(server_.Url("/h"), 0), kLimit, &response),
            HttpCappedResult::kHeaderTooLarge);
  EXPECT_LE(response.header.size(), kCappedGetHeaderLimit);
  EXPECT_EQ(response.body, "");
}

// The same request as HttpRequest::HttpGet: method, target and the caller's header fields;
// the status and header lines come back whatever the status.
TEST_F(HttpGetCappedTest, SendsTheRequestAndKeepsStatusAndHeaders) {
  server_.SetHandler([](const RecordedRequest&) {
    ScriptedReply reply;
    reply.status = 404;
    reply.headers = {{"X-Answer", "42"}};
    reply.body = "missing";
    return reply;
  });
  HttpRequestInfo request(server_.Url("/q?a=1&b=%20"), 5);
  request.headers = {{"Accept", "application/json"}};
  HttpResponseInfoTag response;
  EXPECT_EQ(HttpGetCapped(request, kLimit, &response), HttpCappedResult::kComplete);
  EXPECT_EQ(response.responseCode, 404);
  EXPECT_EQ(response.body, "missing");
  EXPECT_NE(response.header.find("X-Answer: 42\r\n"), std::string::npos);
  const std::vector<RecordedRequest> requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/q?a=1&b=%20");
  EXPECT_EQ(requests[0].Header("Accept"), "application/json");
}

TEST_F(HttpGetCappedTest, NoServerIsATransportErrorWithoutStatus) {
  quarn::test::ClosedLoopbackPort closed;
  ASSERT_NE(closed.port(), 0);
  const std::string url = "http://127.0.0.1:" + std::to_string(closed.port()) + "/x";
  HttpResponseInfoTag response;
  EXPECT_EQ(HttpGetCapped(HttpRequestInfo(url, 0), kLimit, &response),
            HttpCappedResult::kTransportError);
  EXPECT_EQ(response.responseCode, 0);
}

// A capped POST sends its body, and a server that does not answer within the time limit
// ends the transfer then, not at the usual 60 seconds.
TEST_F(HttpGetCappedTest, PostSendsItsBodyWithinItsTimeLimit) {
  server_.SetHandler([](const RecordedRequest& request) {
    ScriptedReply reply;
    reply.body = "ok";
    reply.hold_before_reply = request.target == "/slow";
    reply.hold_limit = std::chrono::seconds(20);
    return reply;
  });
  HttpRequestInfo request(server_.Url("/report"), 0);
  request.headers = {{"Content-Type", "application/json"}};
  request.postData = R"({"outcome":"installed"})";
  HttpResponseInfoTag response;
  EXPECT_EQ(HttpRequestCapped("POST", request, kLimit, 10, &response), HttpCappedResult::kComplete);
  EXPECT_EQ(response.responseCode, 200);
  std::vector<RecordedRequest> requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].body, request.postData);
  EXPECT_EQ(requests[0].Header("Content-Type"), "application/json");

  request.url = server_.Url("/slow");
  HttpResponseInfoTag late;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(HttpRequestCapped("POST", request, kLimit, 1, &late),
            HttpCappedResult::kTransportError);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  EXPECT_EQ(late.responseCode, 0);
  server_.ReleaseHolds();
}

}  // namespace
