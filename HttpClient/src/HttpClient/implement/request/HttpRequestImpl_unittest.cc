/*
 * Runs synchronous requests against a recording HTTP server and compares three things: what the
 * server saw, what the response record holds and what reached the log. Most tests go through the
 * public HttpRequest functions; one calls the set-up routines of HttpRequestImpl directly with an
 * empty handle. Two parameterised suites run one test body over a table, of methods and of
 * Content-Length values. A test scripts its replies before it sends, and reads the recorded
 * requests after the call has returned, which is when the transfer is over.
 */
#include "HttpClient/implement/request/HttpRequestImpl.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "HttpClient/HttpInit.h"
#include "HttpClient/HttpRequest.h"
#include "HttpClient/implement/helpers/HttpLogger.h"
#include "gtest/gtest.h"
#include "testing/closed_loopback_port.h"
#include "testing/http_request_test.h"

namespace {

using quarn::test::RecordedRequest;
using quarn::test::ScriptedReply;

using HttpRequestTest = quarn::test::HttpRequestTest;

using Method = bool (*)(const HttpRequestInfo&, HttpResponseInfoTag*);

// One row per exported method. wire_method is what the server must see and can differ from the
// row's name: PostMulti arrives as POST.
struct MethodCase {
  const char* name;
  Method method;
  const char* wire_method;
  // The set-up is InitCurlPost: header lines and postData as the body go out. HEAD is the
  // exception for the body (NOBODY makes it bodiless); CONNECT and the multipart POST
  // have their own set-up.
  bool post_setup;
  // Read for rows with post_setup alone. The false of Connect and PostMulti therefore means that
  // the body is not checked, not that none is sent.
  bool sends_body;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in
// failure messages instead of the raw bytes of the struct.
void PrintTo(const MethodCase& method_case, std::ostream* out) {
  *out << method_case.name;
}

class HttpRequestMethodTest : public HttpRequestTest,
                              public testing::WithParamInterface<MethodCase> {};

// Each entry point reaches the server as its method; the InitCurlPost group sends the
// header lines in key order and postData as the body (GET included); none sends Expect.
TEST_P(HttpRequestMethodTest, ArrivesAsItsMethodWithHeadersAndBody) {
  server_.SetHandler([](const RecordedRequest&) { return Reply(200, "ok"); });
  HttpRequestInfo request(server_.Url("/m?q=1"), 5);
  // Listed against key order, so the sequence checked below cannot be a mere echo of this list.
  // For the multipart POST these entries are the form fields instead of header lines.
  request.headers = {{"User-Agent", "quarn-test"}, {"Referer", "http://r/"}, {"Accept", "t/x"}};
  request.postData = "user:secret";  // the body, and CONNECT's credentials
  HttpResponseInfoTag response;

  ASSERT_TRUE(GetParam().method(request, &response));
  EXPECT_EQ(response.responseCode, 200);
  // The handler scripts "ok" for every method; a HEAD reply carries no body, so the record's body
  // must stay empty there.
  EXPECT_EQ(response.body, std::string(GetParam().wire_method) == "HEAD" ? "" : "ok");
  const RecordedRequest recorded = OnlyRequest();
  EXPECT_EQ(recorded.method, GetParam().wire_method);
  EXPECT_EQ(recorded.target, "/m?q=1");
  EXPECT_FALSE(recorded.HasHeader("Expect"));
  // CONNECT and the multipart POST stop here: their set-up takes the credentials or the form
  // fields from the request, so the checks on header lines and body do not apply.
  if (!GetParam().post_setup)
    return;
  EXPECT_EQ(recorded.body, GetParam().sends_body ? "user:secret" : "");
  const auto& lines = recorded.header_lines;
  const auto accept = std::find(lines.begin(), lines.end(), "Accept: t/x");
  const auto referer = std::find(lines.begin(), lines.end(), "Referer: http://r/");
  const auto agent = std::find(lines.begin(), lines.end(), "User-Agent: quarn-test");
  // Testing this iterator alone is enough. If Accept or Referer were missing, its iterator would
  // be end(), which is less than no other, and one of the two comparisons below would fail.
  ASSERT_NE(agent, lines.end());
  EXPECT_LT(accept, referer);
  EXPECT_LT(referer, agent);
}

// The lambda turns the name field into the test's suffix, so names must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    All,
    HttpRequestMethodTest,
    testing::Values(MethodCase{"Get", HttpRequest::HttpGet, "GET", true, true},
                    MethodCase{"Post", HttpRequest::HttpPost, "POST", true, true},
                    MethodCase{"Put", HttpRequest::HttpPut, "PUT", true, true},
                    MethodCase{"Delete", HttpRequest::HttpDelete, "DELETE", true, true},
                    MethodCase{"Options", HttpRequest::HttpOptions, "OPTIONS", true, true},
                    MethodCase{"Trace", HttpRequest::HttpTrace, "TRACE", true, true},
                    MethodCase{"Head", HttpRequest::HttpHead, "HEAD", true, false},
                    MethodCase{"Connect", HttpRequest::HttpConnect, "CONNECT", false, false},
                    MethodCase{"PostMulti", HttpRequest::HttpPostMulti, "POST", false, false}),
    [](const testing::TestParamInfo<MethodCase>& param_info) { return param_info.param.name; });

// The value is text rather than a number, so that entries which are no number can be tried as
// well.
struct ContentLengthCase {
  const char* value;
  const char* expected_body;
};

class HttpRequestContentLengthTest : public HttpRequestTest,
                                     public testing::WithParamInterface<ContentLengthCase> {};

// The one header entry has two effects: it limits how much of postData is sent, and it goes out as
// a header line itself. With "5", the ten bytes "0123456789" arrive as "01234".
TEST_P(HttpRequestContentLengthTest, CutsTheBodyAndIsSentAsHeaderLine) {
  HttpRequestInfo request(server_.Url("/len"), 0);
  request.headers = {{"Content-Length", GetParam().value}};
  request.postData = "0123456789";
  HttpResponseInfoTag response;

  ASSERT_TRUE(HttpRequest::HttpPost(request, &response));
  const RecordedRequest recorded = OnlyRequest();
  EXPECT_EQ(recorded.body, GetParam().expected_body);
  // Exactly one such line: libcurl must not add a length of its own next to the given one. The
  // text is sent as it stands, even "abc".
  EXPECT_EQ(std::count(recorded.header_lines.begin(), recorded.header_lines.end(),
                       std::string("Content-Length: ") + GetParam().value),
            1);
}

// The values lie below, at and under the limit of the ten-byte body, and then come two that do not
// start with a digit. In "x5" the digit is not reached, so it counts as unreadable too.
INSTANTIATE_TEST_SUITE_P(All,
                         HttpRequestContentLengthTest,
                         testing::Values(ContentLengthCase{"5", "01234"},
                                         ContentLengthCase{"10", "0123456789"},
                                         ContentLengthCase{"0", ""},
                                         // no number can be read: empty body
                                         ContentLengthCase{"abc", ""},
                                         ContentLengthCase{"x5", ""}));

// libcurl asks for 100-continue on its own for bodies over 1 MiB; the "Expect:" line of
// both set-ups must suppress that too.
TEST_F(HttpRequestTest, LargeBodiesGoOutWithoutExpect) {
  // 2,097,155 bytes, which is above the 1 MiB from which libcurl would ask on its own.
  const std::string big(2 * 1024 * 1024 + 3, 'b');
  HttpRequestInfo post(server_.Url("/big"), 0);
  post.postData = big;
  ASSERT_TRUE(HttpRequest::HttpPost(post, nullptr));
  HttpRequestInfo multi(server_.Url("/bigform"), 0);
  multi.headers = {{"file", big}};
  ASSERT_TRUE(HttpRequest::HttpPostMulti(multi, nullptr));

  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_FALSE(requests[0].HasHeader("Expect"));
  EXPECT_EQ(requests[0].body, big);
  EXPECT_FALSE(requests[1].HasHeader("Expect"));
  // A search rather than an equality, because the multipart body also holds the boundaries and the
  // part's own header.
  EXPECT_NE(requests[1].body.find(big), std::string::npos);
}

// The entry named "Cookies" is used twice: its text becomes the Cookie header, and it is still
// sent as an ordinary line under its own name.
TEST_F(HttpRequestTest, CookiesEntryIsCookieTextAndHeaderLine) {
  HttpRequestInfo request(server_.Url("/c"), 0);
  request.headers = {{"Cookies", "a=1; b=2"}};
  ASSERT_TRUE(HttpRequest::HttpGet(request, nullptr));
  const RecordedRequest recorded = OnlyRequest();
  EXPECT_EQ(recorded.Header("Cookie"), "a=1; b=2");
  EXPECT_NE(
      std::find(recorded.header_lines.begin(), recorded.header_lines.end(), "Cookies: a=1; b=2"),
      recorded.header_lines.end());
}

// The fields are given with zeta first and must arrive with alpha first. The line break inside
// alpha's value has to pass through unchanged.
TEST_F(HttpRequestTest, PostMultiSendsOneFormPartPerFieldInKeyOrder) {
  HttpRequestInfo request(server_.Url("/form"), 0);
  request.headers = {{"zeta", "last"}, {"alpha", "first line\r\nsecond"}};
  HttpResponseInfoTag response;
  ASSERT_TRUE(HttpRequest::HttpPostMulti(request, &response));

  const RecordedRequest recorded = OnlyRequest();
  EXPECT_EQ(recorded.method, "POST");
  const std::string type = recorded.Header("Content-Type");
  const std::string prefix = "multipart/form-data; boundary=";
  // rfind with position 0 tests whether the text starts with the prefix. It has to be an ASSERT:
  // substr below throws when the text is shorter than the prefix.
  ASSERT_EQ(type.rfind(prefix, 0), 0u) << type;
  const std::string boundary = type.substr(prefix.size());
  // Comparing the entire body also shows that the parts carry no header line besides
  // Content-Disposition.
  EXPECT_EQ(recorded.body, "--" + boundary +
                               "\r\nContent-Disposition: form-data; name=\"alpha\"\r\n\r\n"
                               "first line\r\nsecond\r\n--" +
                               boundary +
                               "\r\nContent-Disposition: form-data; name=\"zeta\"\r\n\r\n"
                               "last\r\n--" +
                               boundary + "--\r\n");
  EXPECT_FALSE(recorded.HasHeader("Expect"));
}

// For a multipart POST the headers map holds the form fields, so a request without headers has
// nothing to send.
TEST_F(HttpRequestTest, PostMultiWithoutFieldsFailsWithoutTraffic) {
  HttpRequestInfo request(server_.Url("/form"), 0);
  HttpResponseInfoTag response;
  EXPECT_FALSE(HttpRequest::HttpPostMulti(request, &response));
  // Counts connections, not requests, so that even a connection opened and dropped again would be
  // noticed.
  EXPECT_EQ(server_.connection_count(), 0);
  const auto log = log_.Take();
  // One line only: the set-up has logged the refusal, and the callers above it must not log it a
  // second time.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].function, "InitCurlPostMulti");
  EXPECT_EQ(log[0].message, "curl is null or params is empty");
}

TEST_F(HttpRequestTest, HeadFillsHeaderAndLeavesBodyEmpty) {
  server_.SetHandler([](const RecordedRequest&) {
    ScriptedReply reply = Reply(200, "not sent for HEAD");
    reply.headers = {{"X-Kind", "head"}};
    return reply;
  });
  HttpResponseInfoTag response;
  ASSERT_TRUE(HttpRequest::HttpHead(HttpRequestInfo(server_.Url("/h"), 0), &response));
  EXPECT_EQ(response.responseCode, 200);
  // The Content-Length of 17 is the size of the scripted text "not sent for HEAD": the header
  // describes a body that is not transferred.
  EXPECT_EQ(response.header, "HTTP/1.1 200 OK\r\nX-Kind: head\r\nContent-Length: 17\r\n\r\n");
  EXPECT_EQ(response.body, "");
  EXPECT_EQ(OnlyRequest().method, "HEAD");
}

// The return value tells whether the transfer worked, not whether the server agreed. Callers have
// to look at responseCode to recognise a 404.
TEST_F(HttpRequestTest, NotFoundIsATransferThatSucceeded) {
  server_.SetHandler([](const RecordedRequest&) { return Reply(404, "no such page"); });
  HttpResponseInfoTag response;
  ASSERT_TRUE(HttpRequest::HttpGet(HttpRequestInfo(server_.Url("/missing"), 0), &response));
  EXPECT_EQ(response.responseCode, 404);
  EXPECT_EQ(response.body, "no such page");
}

TEST_F(HttpRequestTest, UnreachableHostFailsAndLeavesTheRecordAlone) {
  const quarn::test::ClosedLoopbackPort closed;
  ASSERT_NE(closed.port(), 0);
  const std::string url = "http://127.0.0.1:" + std::to_string(closed.port()) + "/x";
  HttpResponseInfoTag response;
  // Recognisable old values: a failed transfer must neither clear the record nor store a status of
  // 0 in it.
  response.responseCode = 7;
  response.header = "old header";
  response.body = "old body";

  EXPECT_FALSE(HttpRequest::HttpGet(HttpRequestInfo(url, 5), &response));
  EXPECT_EQ(response.responseCode, 7);
  EXPECT_EQ(response.header, "old header");
  EXPECT_EQ(response.body, "old body");

  const auto log = log_.Take();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].function, "HttpCurlPerform");
  EXPECT_EQ(log[0].level, 1);
  EXPECT_EQ(log[0].message, "send post faild:" + url + " |error:Couldn't connect to server");
  // A search, because the logged file name may have a directory in front.
  EXPECT_NE(log[0].file.find("HttpRequestImpl.cc"), std::string::npos);
  EXPECT_GT(log[0].line, 0);

  // Without a sink the same failure reaches nobody.
  SetLogFunc(nullptr);
  EXPECT_FALSE(HttpRequest::HttpGet(HttpRequestInfo(url, 5), nullptr));
  EXPECT_TRUE(log_.Take().empty());
}

// Header lines are appended for each hop, so the record ends up with the blocks of the 302 and the
// 200 in order, while responseCode is that of the last reply.
TEST_F(HttpRequestTest, RedirectsAreFollowedAndEveryHeaderBlockKept) {
  server_.SetHandler([](const RecordedRequest& request) {
    if (request.target == "/old") {
      ScriptedReply reply = Reply(302, "");
      reply.headers = {{"Location", "/new"}};
      return reply;
    }
    return Reply(200, "moved here");
  });
  HttpResponseInfoTag response;
  ASSERT_TRUE(HttpRequest::HttpGet(HttpRequestInfo(server_.Url("/old"), 0), &response));
  EXPECT_EQ(response.responseCode, 200);
  EXPECT_EQ(response.header,
            "HTTP/1.1 302 Found\r\nLocation: /new\r\nContent-Length: 0\r\n\r\n"
            "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n");
  EXPECT_EQ(response.body, "moved here");
  EXPECT_EQ(server_.request_count(), 2u);
}

// Only http and https are spoken, for the first request and for every redirect, and a
// redirect chain ends after 10 hops: a URL or a Location of another scheme reaches nobody.
TEST_F(HttpRequestTest, OnlyHttpAndHttpsWithBoundedRedirects) {
  const std::string port = std::to_string(server_.port());
  // The gopher and dict URLs point at the test server's own port, so speaking either scheme would
  // show as a connection. The file URL opens none; the failed call and the empty body have to tell
  // for it.
  for (const std::string& url :
       {"gopher://127.0.0.1:" + port + "/_chosen%20bytes", "dict://127.0.0.1:" + port + "/d:word",
        std::string("file:///etc/hostname")}) {
    SCOPED_TRACE(url);
    HttpResponseInfoTag response;
    EXPECT_FALSE(HttpRequest::HttpGet(HttpRequestInfo(url, 5), &response));
    EXPECT_TRUE(response.body.empty());
  }
  EXPECT_EQ(server_.connection_count(), 0);

  // "/elsewhere" leads to another scheme; any other target leads to "/loop", which thus redirects
  // to itself without end.
  server_.SetHandler([&](const RecordedRequest& request) {
    ScriptedReply reply = Reply(302, "");
    reply.headers = {{"Location", request.target == "/elsewhere"
                                      ? "gopher://127.0.0.1:" + port + "/_chosen%20bytes"
                                      : std::string("/loop")}};
    return reply;
  });
  HttpResponseInfoTag response;
  EXPECT_FALSE(HttpRequest::HttpGet(HttpRequestInfo(server_.Url("/elsewhere"), 5), &response));
  EXPECT_EQ(server_.request_count(), 1u);
  // Following the gopher Location would have opened a second connection to this same port.
  EXPECT_EQ(server_.connection_count(), 1);

  // The eleventh 302 asks for one hop more than kMaxRedirects allows, and the transfer then fails
  // instead of handing back that 302 as its result.
  EXPECT_FALSE(HttpRequest::HttpGet(HttpRequestInfo(server_.Url("/loop"), 5), &response));
  // The first request and 10 redirects.
  EXPECT_EQ(server_.request_count(), 1u + 11u);
}

TEST_F(HttpRequestTest, ReusedRecordAccumulatesBothTransfers) {
  server_.SetHandler([](const RecordedRequest& request) {
    // The body is the target without its slash: "/one" gives "one", hence the Content-Length of 3
    // in both header blocks.
    return Reply(request.target == "/one" ? 201 : 202, request.target.substr(1));
  });
  HttpResponseInfoTag response;
  ASSERT_TRUE(HttpRequest::HttpGet(HttpRequestInfo(server_.Url("/one"), 0), &response));
  ASSERT_TRUE(HttpRequest::HttpPut(HttpRequestInfo(server_.Url("/two"), 0), &response));
  // The status is overwritten by the second transfer, whereas header and body are appended to. A
  // caller that wants one reply alone needs a fresh record.
  EXPECT_EQ(response.responseCode, 202);
  EXPECT_EQ(response.header,
            "HTTP/1.1 201 Created\r\nContent-Length: 3\r\n\r\n"
            "HTTP/1.1 202 Accepted\r\nContent-Length: 3\r\n\r\n");
  EXPECT_EQ(response.body, "onetwo");
}

// The set-up routines refuse a missing handle with their own log line.
TEST_F(HttpRequestTest, SetUpWithoutHandleIsRefusedAndLogged) {
  auto impl = HttpRequestImpl::GetInstance();
  CurlHandle curl;
  HttpRequestInfo request(server_.Url("/"), 0);
  // The request here, like the credentials and the field map below, is valid, so the empty handle
  // is the only ground for refusal. That matters because the log message is the same for a missing
  // handle and for missing parameters.
  EXPECT_FALSE(impl->InitCurlPost(curl, "GET", &request));
  EXPECT_FALSE(impl->InitCurlConnect(curl, "u:p"));
  EXPECT_FALSE(impl->InitCurlPostMulti(curl, {{"a", "b"}}));
  const auto log = log_.Take();
  ASSERT_EQ(log.size(), 3u);
  const char* functions[] = {"InitCurlPost", "InitCurlConnect", "InitCurlPostMulti"};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(log[i].function, functions[i]);
    EXPECT_EQ(log[i].level, 1);
    EXPECT_EQ(log[i].message, "curl is null or params is empty");
  }
}

// Requests on several threads while the proxy setting changes under them.
TEST_F(HttpRequestTest, ConcurrentRequestsAndProxyChanges) {
  // Atomic because the three threads all add to it. They count successes instead of asserting, and
  // the test compares the sum once they are done.
  std::atomic<int> succeeded{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 5; ++i) {
        // A record of its own for each request: transfers append to the record, so threads sharing
        // one would write to it at the same time.
        HttpResponseInfoTag response;
        if (HttpRequest::HttpGet(HttpRequestInfo(server_.Url("/t"), 5), &response) &&
            response.responseCode == 200) {
          ++succeeded;
        }
      }
    });
  }
  // Settings that do not change where a plain-HTTP request goes, so every request must
  // still succeed.
  for (int i = 0; i < 20; ++i) {
    // The port is empty in every round, so no proxy is ever in force, with or without a host; the
    // calls still write the setting that the requests read.
    HttpInit::SetProxy(i % 2 ? "" : "127.0.0.1", "");
    // The CA file does not exist, which plain HTTP never notices. The last round has i = 19, an
    // odd number, and so leaves both settings empty.
    HttpInit::SetCaFile(i % 2 ? "" : dir_.Append("no-such-ca.pem"));
    std::this_thread::yield();
  }
  // Joining comes before the count is read and before the locals that the threads hold by
  // reference go away.
  for (std::thread& thread : threads)
    thread.join();
  // Three threads with five requests each.
  EXPECT_EQ(succeeded.load(), 15);
}

}  // namespace
