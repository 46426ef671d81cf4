#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "HttpClient/HttpInit.h"
#include "HttpClient/HttpRequest.h"
#include "HttpClient/implement/helpers/HttpLogger.h"
#include "HttpClient/implement/init/HttpInitImpl.h"
#include "HttpClient/implement/test/completion_recorder.h"
#include "testing/closed_loopback_port.h"
#include "testing/http_log_capture.h"
#include "testing/local_server_test.h"

namespace {

using quarn::test::CompletionRecorder;
using quarn::test::HttpLogCapture;
using quarn::test::RecordedRequest;
using quarn::test::ScriptedReply;

constexpr auto kWaitLimit = std::chrono::seconds(30);
constexpr auto kHoldLimit = std::chrono::milliseconds(20000);
constexpr HttpInitType kNoManagers = static_cast<HttpInitType>(0);

// Threads on which the library logged "waiting callback": where transfers ended.
std::set<std::thread::id> PushingThreads(const HttpLogCapture& log) {
  std::set<std::thread::id> threads;
  for (const HttpLogCapture::Line& line : log.Lines()) {
    if (line.message.rfind("waiting callback", 0) == 0)
      threads.insert(line.thread);
  }
  return threads;
}

// An answer that waits until the test releases the server's holds.
ScriptedReply HeldReply() {
  ScriptedReply reply;
  reply.hold_before_reply = true;
  reply.hold_limit = kHoldLimit;
  return reply;
}

class HttpRequestAsyncTest : public quarn::test::LocalServerTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(LocalServerTest::SetUp());
    SetLogFunc(nullptr);  // the tests that read the log hand InitHttp `log_`'s sink
    HttpInit::UnInit();   // whatever an earlier test left running
  }
  void TearDown() override {
    server_.ReleaseHolds();
    HttpInit::UnInit();
    SetLogFunc(nullptr);
  }

  // Waits (bounded) until the reap thread has removed every finished request.
  static bool WaitUntilReaped() {
    const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
    while (HttpInitImpl::GetInstance()->TaskCount() != 0) {
      if (std::chrono::steady_clock::now() > deadline)
        return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  HttpLogCapture log_;
};

using AsyncOperation = int32_t (*)(const HttpRequestInfo&,
                                   HttpResponseInfoTag*,
                                   const HttpCallback&);

struct KindCase {
  const char* name;
  AsyncOperation operation;
  HttpTaskCode kind;
  const char* method;  // on the wire
};

class HttpRequestAsyncKindTest : public HttpRequestAsyncTest,
                                 public ::testing::WithParamInterface<KindCase> {};

// Every operation sends its method and reports its fixed kind with the caller's record.
TEST_P(HttpRequestAsyncKindTest, ReportsItsKindAfterATransfer) {
  const KindCase& c = GetParam();
  server_.SetHandler([](const RecordedRequest&) {
    ScriptedReply reply;
    reply.status = 201;
    reply.headers = {{"X-Test", "yes"}};
    reply.body = "created";
    return reply;
  });
  HttpInit::InitHttp(nullptr, &HttpLogCapture::Sink, kNoManagers);
  CompletionRecorder completions;
  HttpRequestInfo request(server_.Url("/kind"), 5);
  request.headers = {{"field", "value"}};
  request.postData = "user:secret";
  HttpResponseInfoTag response;
  const int32_t id = c.operation(request, &response, completions.Callback());
  ASSERT_EQ(id, 0);

  const std::vector<CompletionRecorder::Entry> got = completions.WaitForEntries(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].url, server_.Url("/kind"));
  EXPECT_EQ(got[0].file, "");
  EXPECT_EQ(got[0].code, c.kind);
  EXPECT_EQ(got[0].response, &response);
  EXPECT_EQ(got[0].responseCode, 201);
  EXPECT_THAT(response.header, testing::HasSubstr("X-Test: yes\r\n"));
  EXPECT_EQ(response.body, c.kind == RequestHead ? "" : "created");
  const std::vector<RecordedRequest> requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, c.method);
}

// A transfer that fails still reports the kind, and the record keeps the caller's values.
TEST_P(HttpRequestAsyncKindTest, ReportsItsKindWhenTheTransferFails) {
  const KindCase& c = GetParam();
  HttpInit::InitHttp(nullptr, &HttpLogCapture::Sink, kNoManagers);
  CompletionRecorder completions;
  const quarn::test::ClosedLoopbackPort closed;
  ASSERT_NE(closed.port(), 0);
  const std::string url = "http://127.0.0.1:" + std::to_string(closed.port()) + "/gone";
  HttpRequestInfo request(url, 5);
  request.headers = {{"field", "value"}};
  HttpResponseInfoTag response;
  response.responseCode = 0;
  ASSERT_GE(c.operation(request, &response, completions.Callback()), 0);

  const std::vector<CompletionRecorder::Entry> got = completions.WaitForEntries(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].code, c.kind);
  EXPECT_EQ(got[0].responseCode, 0);
  EXPECT_EQ(response.header, "");
  EXPECT_EQ(response.body, "");
  EXPECT_THAT(log_.FunctionsAndMessages(),
              testing::Contains(
                  testing::StartsWith("HttpCurlPerform:send post faild:" + url + " |error:")));
}

INSTANTIATE_TEST_SUITE_P(
    Operations,
    HttpRequestAsyncKindTest,
    ::testing::Values(
        KindCase{"Put", HttpRequest::HttpPut_async, RequestPut, "PUT"},
        KindCase{"Post", HttpRequest::HttpPost_async, RequestPost, "POST"},
        KindCase{"PostMulti", HttpRequest::HttpPostMulti_async, RequestPost, "POST"},
        KindCase{"Get", HttpRequest::HttpGet_async, RequestGet, "GET"},
        KindCase{"Delete", HttpRequest::HttpDelete_async, RequestDelete, "DELETE"},
        KindCase{"Connect", HttpRequest::HttpConnect_async, RequestConnect, "CONNECT"},
        KindCase{"Trace", HttpRequest::HttpTrace_async, RequestTrace, "TRACE"},
        KindCase{"Options", HttpRequest::HttpOptions_async, RequestOptions, "OPTIONS"},
        KindCase{"Head", HttpRequest::HttpHead_async, RequestHead, "HEAD"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Callbacks run one at a time on a single thread that is neither the caller nor the thread
// that ran the transfers, in the order the completions were pushed.
TEST_F(HttpRequestAsyncTest, CallbacksRunOnTheNotificationThreadInPushOrder) {
  HttpInit::InitHttp(nullptr, &HttpLogCapture::Sink, kNoManagers);
  CompletionRecorder completions;
  std::vector<HttpResponseInfoTag> responses(5);
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  HttpCallback record = completions.Callback();
  HttpCallback callback = [&](const std::string& url, const std::string& file, HttpTaskCode code,
                              HttpResponseInfoTag* response) {
    if (inside.fetch_add(1) != 0)
      overlapped = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    record(url, file, code, response);
    inside.fetch_sub(1);
  };
  for (size_t i = 0; i < responses.size(); ++i) {
    const int32_t id = HttpRequest::HttpGet_async(
        HttpRequestInfo(server_.Url("/n" + std::to_string(i)), 5), &responses[i], callback);
    ASSERT_GE(id, 0);
    HttpRequest::Join(id);  // its completion is queued before the next request starts
  }
  const std::vector<CompletionRecorder::Entry> got = completions.WaitForEntries(responses.size());
  ASSERT_EQ(got.size(), responses.size());
  const std::set<std::thread::id> pushing_threads = PushingThreads(log_);
  EXPECT_FALSE(pushing_threads.empty());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].url, server_.Url("/n" + std::to_string(i)));
    EXPECT_EQ(got[i].thread, got[0].thread);
    EXPECT_NE(got[i].thread, std::this_thread::get_id());
    EXPECT_EQ(pushing_threads.count(got[i].thread), 0u);
  }
  EXPECT_FALSE(overlapped.load());
}

// A personal callback wins; without one the global callback gets the completion.
TEST_F(HttpRequestAsyncTest, PersonalCallbackWinsOverGlobal) {
  CompletionRecorder global;
  CompletionRecorder personal;
  HttpInit::InitHttp(global.Callback(), &HttpLogCapture::Sink, kNoManagers);
  HttpResponseInfoTag first;
  HttpResponseInfoTag second;
  const int32_t a = HttpRequest::HttpGet_async(HttpRequestInfo(server_.Url("/p"), 5), &first,
                                               personal.Callback());
  ASSERT_GE(a, 0);
  HttpRequest::Join(a);
  ASSERT_GE(HttpRequest::HttpGet_async(HttpRequestInfo(server_.Url("/g"), 5), &second, nullptr), 0);
  const std::vector<CompletionRecorder::Entry> to_global = global.WaitForEntries(1);
  ASSERT_EQ(to_global.size(), 1u);
  EXPECT_EQ(to_global[0].url, server_.Url("/g"));
  const std::vector<CompletionRecorder::Entry> to_personal = personal.WaitForEntries(1);
  ASSERT_EQ(to_personal.size(), 1u);
  EXPECT_EQ(to_personal[0].url, server_.Url("/p"));
}

TEST_F(HttpRequestAsyncTest, IdsStartAtZeroAndAreReusedAfterReaping) {
  // The first two replies wait until both requests are registered: a fast transfer could
  // otherwise be reaped before the second request takes its id.
  server_.SetHandler([](const RecordedRequest& request) {
    ScriptedReply reply;
    reply.hold_before_reply = request.target != "/2";
    reply.hold_limit = kHoldLimit;
    return reply;
  });
  HttpInit::InitHttp(nullptr, nullptr, kNoManagers);
  CompletionRecorder completions;
  HttpResponseInfoTag r0;
  HttpResponseInfoTag r1;
  HttpResponseInfoTag r2;
  EXPECT_EQ(HttpRequest::HttpGet_async(HttpRequestInfo(server_.Url("/0"), 5), &r0,
                                       completions.Callback()),
            0);
  EXPECT_EQ(HttpRequest::HttpGet_async(HttpRequestInfo(server_.Url("/1"), 5), &r1,
                                       completions.Callback()),
            1);
  server_.ReleaseHolds();
  ASSERT_EQ(completions.WaitForEntries(2).size(), 2u);
  ASSERT_TRUE(WaitUntilReaped());
  EXPECT_EQ(HttpRequest::HttpGet_async(HttpRequestInfo(server_.Url("/2"), 5), &r2,
                                       completions.Callback()),
            0);
  ASSERT_EQ(completions.WaitForEntries(3).size(), 3u);
}

TEST_F(HttpRequestAsyncTest, RefusedBeforeInitAndAfterUnInit) {
  CompletionRecorder completions;
  HttpResponseInfoTag response;
  response.responseCode = 7;
  HttpRequestInfo request(server_.Url("/refused"), 5);
  EXPECT_EQ(HttpRequest::HttpGet_async(request, &response, completions.Callback()), -1);
  HttpInit::InitHttp(nullptr, nullptr, kNoManagers);
  HttpInit::UnInit();
  EXPECT_EQ(HttpRequest::HttpPost_async(request, &response, completions.Callback()), -1);
  EXPECT_EQ(HttpRequest::HttpHead_async(request, &response, completions.Callback()), -1);
  // A later start delivers nothing for them: they never ran.
  HttpInit::InitHttp(nullptr, nullptr, kNoManagers);
  HttpInit::UnInit();
  EXPECT_EQ(completions.Entries().size(), 0u);
  EXPECT_EQ(server_.request_count(), 0u);
  EXPECT_EQ(response.responseCode, 7);
}

TEST_F(HttpRequestAsyncTest, PostMultiWithoutFieldsIsRefused) {
  HttpInit::InitHttp(nullptr, &HttpLogCapture::Sink, kNoManagers);
  CompletionRecorder completions;
  HttpResponseInfoTag response;
  EXPECT_EQ(HttpRequest::HttpPostMulti_async(HttpRequestInfo(server_.Url("/m"), 5), &response,
                                             completions.Callback()),
            -1);
  HttpInit::UnInit();
  EXPECT_EQ(completions.Entries().size(), 0u);
  EXPECT_EQ(server_.request_count(), 0u);
  EXPECT_THAT(log_.FunctionsAndMessages(),
              testing::Contains("InitCurlPostMulti:curl is null or params is empty"));
}

TEST_F(HttpRequestAsyncTest, JoinWaitsForTheTransfer) {
  server_.SetHandler([](const RecordedRequest&) {
    ScriptedReply reply = HeldReply();
    reply.body = "late";
    return reply;
  });
  HttpInit::InitHttp(nullptr, nullptr, kNoManagers);
  CompletionRecorder completions;
  HttpResponseInfoTag response;
  const int32_t id = HttpRequest::HttpGet_async(HttpRequestInfo(server_.Url("/held"), 5), &response,
                                                completions.Callback());
  ASSERT_EQ(id, 0);
  ASSERT_TRUE(server_.WaitForHolds(1, kWaitLimit));
  long seen_after_join = -1;
  std::string body_after_join;
  std::thread joiner([&] {
    HttpRequest::Join(id);
    seen_after_join = response.responseCode;
    body_after_join = response.body;
  });
  server_.ReleaseHolds();
  joiner.join();
  EXPECT_EQ(seen_after_join, 200);
  EXPECT_EQ(body_after_join, "late");
  // Joined means unregistered: the id is free again at once and a second Join is a no-op.
  EXPECT_EQ(HttpInitImpl::GetInstance()->TaskCount(), 0u);
  HttpRequest::Join(id);
  EXPECT_EQ(completions.WaitForEntries(1).size(), 1u);
}

TEST_F(HttpRequestAsyncTest, JoinOnUnregisteredIdsReturnsAtOnce) {
  for (int32_t id : {-1, 0, 17, HttpInitImpl::kIdCount, 1 << 30})
    HttpRequest::Join(id);
  HttpInit::InitHttp(nullptr, nullptr, kNoManagers);
  for (int32_t id : {-1, 0, 4991, HttpInitImpl::kIdCount})
    HttpRequest::Join(id);
}

TEST_F(HttpRequestAsyncTest, UnInitWaitsForRequestsInFlight) {
  server_.SetHandler([](const RecordedRequest&) {
    ScriptedReply reply = HeldReply();
    reply.status = 202;
    return reply;
  });
  HttpInit::InitHttp(nullptr, nullptr, kNoManagers);
  HttpResponseInfoTag first;
  HttpResponseInfoTag second;
  ASSERT_EQ(HttpRequest::HttpGet_async(HttpRequestInfo(server_.Url("/a"), 5), &first, nullptr), 0);
  ASSERT_EQ(HttpRequest::HttpPut_async(HttpRequestInfo(server_.Url("/b"), 5), &second, nullptr), 1);
  ASSERT_TRUE(server_.WaitForHolds(2, kWaitLimit));
  std::atomic<bool> returned{false};
  std::thread stopper([&] {
    HttpInit::UnInit();
    returned = true;
  });
  // UnInit has begun (running is cleared first) while both replies are still held.
  const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
  while (HttpInitImpl::GetInstance()->running() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_FALSE(returned.load());
  server_.ReleaseHolds();
  stopper.join();
  EXPECT_EQ(first.responseCode, 202);
  EXPECT_EQ(second.responseCode, 202);
  EXPECT_EQ(HttpInitImpl::GetInstance()->TaskCount(), 0u);
}

}  // namespace
