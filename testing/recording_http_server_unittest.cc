#include "testing/recording_http_server.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <ostream>
#include <string>

#include "gtest/gtest.h"
#include "testing/tinyproxy_fixture.h"

namespace quarn::test {
namespace {

using std::chrono::milliseconds;

// Sends `request` on a fresh connection and returns everything read until the server
// closes (or 5 seconds pass).
std::string Exchange(uint16_t port, const std::string& request) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0)
    return "socket failed";
  timeval limit{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  std::string received;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
      send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
          static_cast<ssize_t>(request.size())) {
    char buffer[4096];
    ssize_t got;
    while ((got = recv(fd, buffer, sizeof(buffer), 0)) > 0)
      received.append(buffer, static_cast<size_t>(got));
  }
  close(fd);
  return received;
}

size_t AppendTo(char* data, size_t size, size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

// A GET with libcurl; returns its result code and fills `body`.
CURLcode CurlGet(const std::string& url,
                 const std::string& ca_file,
                 const std::string& proxy,
                 std::string* body) {
  CURL* curl = curl_easy_init();
  if (!curl)
    return CURLE_FAILED_INIT;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, AppendTo);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, body);
  if (!ca_file.empty())
    curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file.c_str());
  if (!proxy.empty())
    curl_easy_setopt(curl, CURLOPT_PROXY, proxy.c_str());
  const CURLcode result = curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  return result;
}

TEST(RecordingHttpServerTest, RecordsChunkedRequestExactlyAndSendsScriptedReply) {
  RecordingHttpServer server;
  ASSERT_TRUE(server.ok());
  server.SetHandler([](const RecordedRequest& request) {
    ScriptedReply reply;
    reply.status = 201;
    reply.headers = {{"X-Echo", request.target}};
    reply.body = request.body;
    reply.close_connection = true;
    return reply;
  });
  const std::string request =
      "POST /up?x=1 HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n"
      "X-Odd:  two blanks\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n";

  EXPECT_EQ(Exchange(server.port(), request),
            "HTTP/1.1 201 Created\r\nX-Echo: /up?x=1\r\nContent-Length: 5\r\n"
            "Connection: close\r\n\r\nabcde");
  const auto recorded = server.requests();
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].raw, request);
  EXPECT_EQ(recorded[0].method, "POST");
  EXPECT_EQ(recorded[0].target, "/up?x=1");
  EXPECT_EQ(recorded[0].version, "HTTP/1.1");
  EXPECT_EQ(recorded[0].body, "abcde");
  EXPECT_EQ(recorded[0].header_lines[2], "X-Odd:  two blanks");
  EXPECT_EQ(recorded[0].Header("x-odd"), "two blanks");
}

struct MisbehaviourCase {
  const char* name;
  ScriptedReply reply;
  const char* expected;  // every byte the client sees before the server closes
};

void PrintTo(const MisbehaviourCase& test_case, std::ostream* out) {
  *out << test_case.name;
}

class RecordingHttpServerMisbehaviourTest : public testing::TestWithParam<MisbehaviourCase> {};

TEST_P(RecordingHttpServerMisbehaviourTest, SendsExactlyTheScriptedBytes) {
  RecordingHttpServer server;
  ASSERT_TRUE(server.ok());
  const ScriptedReply reply = GetParam().reply;
  server.SetHandler([reply](const RecordedRequest&) { return reply; });
  EXPECT_EQ(Exchange(server.port(), "GET / HTTP/1.1\r\nHost: a\r\n\r\n"), GetParam().expected);
}

ScriptedReply Reply(const std::string& body) {
  ScriptedReply reply;
  reply.body = body;
  return reply;
}

ScriptedReply With(ScriptedReply reply, void (*change)(ScriptedReply&)) {
  change(reply);
  return reply;
}

INSTANTIATE_TEST_SUITE_P(
    All,
    RecordingHttpServerMisbehaviourTest,
    testing::Values(
        MisbehaviourCase{
            "CutMidBody",
            With(Reply("0123456789"), [](ScriptedReply& r) { r.close_after_body_bytes = 4; }),
            "HTTP/1.1 200 OK\r\nContent-Length: 10\r\nConnection: close\r\n\r\n0123"},
        MisbehaviourCase{"FewerBytesThanAnnounced",
                         With(Reply("abc"), [](ScriptedReply& r) { r.content_length = 8; }),
                         "HTTP/1.1 200 OK\r\nContent-Length: 8\r\nConnection: close\r\n\r\nabc"},
        MisbehaviourCase{"MoreBytesThanAnnounced",
                         With(Reply("abcdef"), [](ScriptedReply& r) { r.content_length = 2; }),
                         "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nabcdef"},
        MisbehaviourCase{"CloseDelimited",
                         With(Reply("xyz"), [](ScriptedReply& r) { r.close_delimited = true; }),
                         "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nxyz"},
        MisbehaviourCase{"Chunked",
                         With(Reply("abcde"),
                              [](ScriptedReply& r) {
                                r.chunked = true;
                                r.write_size = 3;
                                r.close_connection = true;
                              }),
                         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n"
                         "\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n"},
        MisbehaviourCase{"Raw", With(Reply(""), [](ScriptedReply& r) { r.raw = "garbage\n"; }),
                         "garbage\n"}),
    [](const testing::TestParamInfo<MisbehaviourCase>& param_info) {
      return param_info.param.name;
    });

TEST(RecordingHttpServerTest, HoldsReplyUntilReleased) {
  RecordingHttpServer server;
  ASSERT_TRUE(server.ok());
  server.SetHandler([](const RecordedRequest&) {
    ScriptedReply reply = Reply("0123456789");
    reply.hold_after_body_bytes = 3;
    reply.close_connection = true;
    return reply;
  });
  auto reply = std::async(std::launch::async, [&] {
    return Exchange(server.port(), "GET / HTTP/1.1\r\nHost: a\r\n\r\n");
  });
  ASSERT_TRUE(server.WaitForHolds(1, milliseconds(5000)));
  EXPECT_EQ(reply.wait_for(milliseconds(0)), std::future_status::timeout);
  server.ReleaseHolds();
  EXPECT_EQ(reply.get(),
            "HTTP/1.1 200 OK\r\nContent-Length: 10\r\nConnection: close\r\n\r\n0123456789");
}

TEST(RecordingHttpServerTest, HttpsIsTrustedOnlyWithItsCaFile) {
  RecordingHttpServer server(RecordingHttpServer::Mode::kHttps);
  ASSERT_TRUE(server.ok());
  ASSERT_FALSE(server.ca_file().empty());
  server.SetHandler([](const RecordedRequest&) { return Reply("secret"); });

  std::string body;
  EXPECT_EQ(CurlGet(server.Url("/a"), "", "", &body), CURLE_PEER_FAILED_VERIFICATION);
  EXPECT_EQ(CurlGet(server.Url("/b"), server.ca_file(), "", &body), CURLE_OK);
  EXPECT_EQ(body, "secret");
  const auto recorded = server.requests();
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].target, "/b");
}

TEST(TinyproxyProcessTest, ForwardsToLocalServer) {
  TinyproxyProcess proxy;
  QUARN_START_TINYPROXY(proxy);
  RecordingHttpServer server;
  ASSERT_TRUE(server.ok());
  server.SetHandler([](const RecordedRequest&) { return Reply("via proxy"); });

  std::string body;
  EXPECT_EQ(CurlGet(server.Url("/p"), "", proxy.host() + ":" + std::to_string(proxy.port()), &body),
            CURLE_OK);
  EXPECT_EQ(body, "via proxy");
  const auto recorded = server.requests();
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_NE(recorded[0].Header("Via").find("tinyproxy"), std::string::npos);
}

}  // namespace
}  // namespace quarn::test
