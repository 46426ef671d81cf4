/*
 * Drives the server with a plain socket client and compares whole byte streams, so that a changed
 * header order or a surplus byte fails a test. Each test installs a handler, sends one literal
 * request through `Exchange` and checks what came back; some also look at what the server
 * recorded. `Exchange` reads until the connection closes, so every scripted reply here closes it,
 * either by `close_connection` or by a field that implies closing. The misbehaviour cases share
 * one parameterised test and differ in their reply and expected bytes.
 */
#include "testing/recording_http_server.h"

#include <chrono>
#include <future>
#include <ostream>
#include <string>

#include "gtest/gtest.h"
#include "testing/loopback_socket.h"

namespace quarn::test {
namespace {

using std::chrono::milliseconds;

// Sends `request` on a fresh connection and returns everything read until the server
// closes (or 5 seconds pass).
std::string Exchange(uint16_t port, const std::string& request) {
  const SocketHandle socket = ConnectLoopback(port, std::chrono::seconds(5));
  if (socket == kNoSocket)
    return "connect failed";
  std::string received;
  size_t sent = 0;
  // `SendSome` may take fewer bytes than offered, so the rest is offered again from `sent`
  // onwards. After a failed send nothing is read and the result is empty, which matches none of
  // the expected replies.
  while (sent < request.size()) {
    const long n = SendSome(socket, request.data() + sent, request.size() - sent);
    if (n <= 0)
      break;
    sent += static_cast<size_t>(n);
  }
  if (sent == request.size()) {
    char buffer[4096];
    long got;
    while ((got = ReceiveSome(socket, buffer, sizeof(buffer))) > 0)
      received.append(buffer, static_cast<size_t>(got));
  }
  CloseSocket(socket);
  return received;
}

// The request carries its body as chunks of 3 and 2 bytes. The handler sees the joined "abcde" and
// echoes it, which gives the Content-Length of 5, while `raw` must still hold the chunk sizes.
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
  // Index 2 because Host and Transfer-Encoding came first. The stored line keeps both blanks after
  // the colon; `Header` drops them and ignores case.
  EXPECT_EQ(recorded[0].header_lines[2], "X-Odd:  two blanks");
  EXPECT_EQ(recorded[0].Header("x-odd"), "two blanks");
}

// One row of the table: the name becomes the test's suffix, and `reply` is what the handler
// returns.
struct MisbehaviourCase {
  const char* name;
  ScriptedReply reply;
  const char* expected;  // every byte the client sees before the server closes
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of a dump
// of the struct's bytes.
void PrintTo(const MisbehaviourCase& test_case, std::ostream* out) {
  *out << test_case.name;
}

class RecordingHttpServerMisbehaviourTest : public testing::TestWithParam<MisbehaviourCase> {};

TEST_P(RecordingHttpServerMisbehaviourTest, SendsExactlyTheScriptedBytes) {
  RecordingHttpServer server;
  ASSERT_TRUE(server.ok());
  const ScriptedReply reply = GetParam().reply;
  // The handler runs on a connection thread, so it captures its own copy of the reply.
  server.SetHandler([reply](const RecordedRequest&) { return reply; });
  EXPECT_EQ(Exchange(server.port(), "GET / HTTP/1.1\r\nHost: a\r\n\r\n"), GetParam().expected);
}

ScriptedReply Reply(const std::string& body) {
  ScriptedReply reply;
  reply.body = body;
  return reply;
}

// Changes its own copy and returns it, so a case can be written as a single expression inside
// `Values`. The lambdas must capture nothing, or they would not convert to this function pointer.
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
                                // Pieces of 3 split the five bytes into "abc" and "de", followed
                                // by the zero-size chunk that ends the body.
                                r.write_size = 3;
                                // The final chunk ends the body but not the connection; without
                                // this `Exchange` would go on reading until its time-out.
                                r.close_connection = true;
                              }),
                         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n"
                         "\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n"},
        MisbehaviourCase{"Raw", With(Reply(""), [](ScriptedReply& r) { r.raw = "garbage\n"; }),
                         "garbage\n"}),
    [](const testing::TestParamInfo<MisbehaviourCase>& param_info) {
      // GoogleTest requires these names to be unique and made of letters, digits and underscores.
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
  // `Exchange` blocks until the server closes, so it needs its own thread. `std::launch::async`
  // matters: a deferred task would not start before `get()`, and no reply would ever be held.
  auto reply = std::async(std::launch::async, [&] {
    return Exchange(server.port(), "GET / HTTP/1.1\r\nHost: a\r\n\r\n");
  });
  ASSERT_TRUE(server.WaitForHolds(1, milliseconds(5000)));
  // Still unfinished, because the server keeps the connection open after the first 3 body bytes.
  EXPECT_EQ(reply.wait_for(milliseconds(0)), std::future_status::timeout);
  // The default hold limit of 10 seconds is longer than the client's 5, so a full body depends on
  // this release.
  server.ReleaseHolds();
  EXPECT_EQ(reply.get(),
            "HTTP/1.1 200 OK\r\nContent-Length: 10\r\nConnection: close\r\n\r\n0123456789");
}

}  // namespace
}  // namespace quarn::test
