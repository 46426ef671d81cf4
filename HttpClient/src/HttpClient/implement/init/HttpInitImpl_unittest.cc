#include "HttpClient/implement/init/HttpInitImpl.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "HttpClient/HttpInit.h"
#include "HttpClient/implement/helpers/HttpLogger.h"
#include "HttpClient/implement/test/completion_recorder.h"

namespace {

using ::testing::ElementsAre;

constexpr auto kWaitLimit = std::chrono::seconds(10);

struct LogLine {
  std::string function;
  int32_t level;
  std::string message;
  bool operator==(const LogLine&) const = default;
};

// Everything the library logged through the plain sinks below, for the current test.
std::mutex g_log_mutex;
std::vector<LogLine> g_log_a;  // guarded by g_log_mutex
std::vector<LogLine> g_log_b;  // guarded by g_log_mutex

void SinkA(const char*, int32_t, const char* function, int32_t level, const char* message) {
  std::lock_guard<std::mutex> lock(g_log_mutex);
  g_log_a.push_back({function, level, message});
}

void SinkB(const char*, int32_t, const char* function, int32_t level, const char* message) {
  std::lock_guard<std::mutex> lock(g_log_mutex);
  g_log_b.push_back({function, level, message});
}

std::vector<LogLine> TakeLog(std::vector<LogLine>& log) {
  std::lock_guard<std::mutex> lock(g_log_mutex);
  return std::exchange(log, {});
}

std::vector<std::string> Messages(const std::vector<LogLine>& lines) {
  std::vector<std::string> out;
  for (const LogLine& line : lines)
    out.push_back(line.message);
  return out;
}

using quarn::test::CompletionRecorder;

// A one-shot gate a callback can block on, bounded so a broken test cannot hang.
class Gate {
 public:
  void Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    cond_.notify_all();
  }
  bool Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    return cond_.wait_for(lock, kWaitLimit, [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cond_;
  bool open_ = false;  // guarded by mutex_
};

// Records the manager starts and stops that InitHttp and UnInit make.
struct ManagerLog {
  std::mutex mutex;
  std::vector<std::string> calls;  // guarded by mutex

  HttpInitImpl::ManagerControl Control() {
    auto record = [this](const char* what) {
      return [this, what] {
        std::lock_guard<std::mutex> lock(mutex);
        calls.emplace_back(what);
      };
    };
    return {record("start download"), record("stop download"), record("start upload"),
            record("stop upload")};
  }
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> lock(mutex);
    return std::exchange(calls, {});
  }
};

class HttpInitImplTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLogFunc(nullptr);
    SetLogCallback(nullptr);
    TakeLog(g_log_a);
    TakeLog(g_log_b);
    impl_.SetManagerControlForTesting(managers_.Control());
  }
  void TearDown() override {
    impl_.UnInit();
    SetLogFunc(nullptr);
    SetLogCallback(nullptr);
  }

  // Holds the notification thread with a callback that waits until the thread is let go;
  // returns once it holds.
  void BlockNotificationThread() {
    ASSERT_TRUE(impl_.queue().PushMsg(
        "http://block/", "", RequestGet, nullptr,
        [this](const std::string&, const std::string&, HttpTaskCode, HttpResponseInfoTag*) {
          blocked_.Open();
          unblock_.Wait();
        }));
    ASSERT_TRUE(blocked_.Wait());
  }

  // UnInit while the notification thread is held: lets the thread go once the loop has
  // stopped running (or the wait limit passed) and returns when UnInit has. True when the
  // loop had stopped before the thread was let go.
  bool UnInitWhileBlocked() {
    std::thread stopper([this] { impl_.UnInit(); });
    const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
    while (impl_.running() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const bool stopped = !impl_.running();
    unblock_.Open();
    stopper.join();
    return stopped;
  }

  // Before impl_, so that they outlive its notification thread.
  Gate blocked_;
  Gate unblock_;
  ManagerLog managers_;
  HttpInitImpl impl_;
};

TEST_F(HttpInitImplTest, PushMsgIsRefusedBeforeInitAndAfterUnInit) {
  CompletionRecorder deliveries;
  EXPECT_FALSE(
      impl_.queue().PushMsg("http://a/", "", RequestGet, nullptr, deliveries.Callback("p")));

  impl_.InitHttp(deliveries.Callback("global"), nullptr, static_cast<HttpInitType>(0));
  impl_.UnInit();
  EXPECT_FALSE(
      impl_.queue().PushMsg("http://b/", "", RequestGet, nullptr, deliveries.Callback("p")));

  // Nothing was queued, so nothing arrives even after a fresh start.
  impl_.InitHttp(deliveries.Callback("global"), nullptr, static_cast<HttpInitType>(0));
  impl_.UnInit();
  EXPECT_TRUE(deliveries.Entries().empty());
}

TEST_F(HttpInitImplTest, DeliversInPushOrderOnOneThreadThatIsNotThePushers) {
  CompletionRecorder deliveries;
  SetLogFunc(&SinkA);
  impl_.InitHttp(deliveries.Callback("global"), nullptr, static_cast<HttpInitType>(0));

  // Two pushers, interleaved strictly by hand: the queue order is the push order.
  HttpResponseInfoTag response;
  response.responseCode = 204;
  std::thread::id pusher_a;
  std::thread::id pusher_b;
  std::thread a([&] {
    pusher_a = std::this_thread::get_id();
    EXPECT_TRUE(impl_.queue().PushMsg("http://a/", "fa", RequestPut, &response, nullptr));
  });
  a.join();
  std::thread b([&] {
    pusher_b = std::this_thread::get_id();
    EXPECT_TRUE(impl_.queue().PushMsg("http://b/", "fb", TaskSucceeded, nullptr, nullptr));
  });
  b.join();
  EXPECT_TRUE(impl_.queue().PushMsg("http://c/", "fc", RequestHead, nullptr, nullptr));

  const std::vector<CompletionRecorder::Entry> got = deliveries.WaitForEntries(3);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].url, "http://a/");
  EXPECT_EQ(got[0].file, "fa");
  EXPECT_EQ(got[0].code, RequestPut);
  EXPECT_EQ(got[0].response, &response);
  EXPECT_EQ(got[1].url, "http://b/");
  EXPECT_EQ(got[1].code, TaskSucceeded);
  EXPECT_EQ(got[2].url, "http://c/");
  for (const CompletionRecorder::Entry& entry : got) {
    EXPECT_EQ(entry.thread, got[0].thread);
    EXPECT_NE(entry.thread, std::this_thread::get_id());
    EXPECT_NE(entry.thread, pusher_a);
    EXPECT_NE(entry.thread, pusher_b);
  }

  impl_.UnInit();
  const std::vector<LogLine> log = TakeLog(g_log_a);
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[0],
            (LogLine{"PushMsg", 1,
                     "waiting callback,url:http://a/ |file:fa |code:10 |response code:204"}));
  EXPECT_THAT(
      Messages(log),
      testing::IsSupersetOf({"waiting callback,url:http://b/ |file:fb |code:8 |response code:0",
                             "waiting callback,url:http://c/ |file:fc |code:17 |response code:0",
                             "call global callback |file:fa", "call global callback |file:fb"}));
}

// Which callback a completion reaches, and what is logged about it.
struct RoutingCase {
  const char* name;
  bool personal;
  bool global;
  const char* receiver;  // empty: dropped
  const char* logLine;
};

class HttpInitImplRoutingTest : public HttpInitImplTest,
                                public ::testing::WithParamInterface<RoutingCase> {};

TEST_P(HttpInitImplRoutingTest, PersonalWinsOverGlobalAndNeitherDrops) {
  const RoutingCase& c = GetParam();
  CompletionRecorder deliveries;
  SetLogFunc(&SinkA);
  impl_.InitHttp(c.global ? deliveries.Callback("global") : nullptr, nullptr,
                 static_cast<HttpInitType>(0));
  ASSERT_TRUE(impl_.queue().PushMsg("http://x/", "f.bin", TaskFailed, nullptr,
                                    c.personal ? deliveries.Callback("personal") : nullptr));
  // A second, marked completion with its own callback shows when the first was handled.
  ASSERT_TRUE(
      impl_.queue().PushMsg("http://mark/", "", RequestGet, nullptr, deliveries.Callback("mark")));
  const std::vector<CompletionRecorder::Entry> got = deliveries.WaitForEntries(*c.receiver ? 2 : 1);
  impl_.UnInit();

  ASSERT_EQ(got.size(), *c.receiver ? 2u : 1u);
  if (*c.receiver) {
    EXPECT_EQ(got[0].receiver, c.receiver);
    EXPECT_EQ(got[0].url, "http://x/");
    EXPECT_EQ(got[0].code, TaskFailed);
  }
  EXPECT_EQ(got.back().receiver, "mark");
  EXPECT_THAT(Messages(TakeLog(g_log_a)), testing::Contains(std::string(c.logLine)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases,
    HttpInitImplRoutingTest,
    ::testing::Values(
        RoutingCase{"PersonalOnly", true, false, "personal", "call personal callback |file:f.bin"},
        RoutingCase{"Both", true, true, "personal", "call personal callback |file:f.bin"},
        RoutingCase{"GlobalOnly", false, true, "global", "call global callback |file:f.bin"},
        // Nothing to deliver to: dropped after its log line.
        RoutingCase{"Neither", false, false, "", "not set callback,url |file:f.bin"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Completions still queued when UnInit stops the loop reach their personal callback even
// with no global callback set; one with no callback at all is dropped with its log line.
TEST_F(HttpInitImplTest, FinalDrainDeliversPersonalCallbacksWithoutGlobal) {
  CompletionRecorder deliveries;
  SetLogFunc(&SinkA);
  impl_.InitHttp(nullptr, nullptr, static_cast<HttpInitType>(0));

  ASSERT_NO_FATAL_FAILURE(BlockNotificationThread());
  // The notification thread is now busy: these wait in the queue.
  ASSERT_TRUE(
      impl_.queue().PushMsg("http://b/", "fb", RequestPost, nullptr, deliveries.Callback("b")));
  ASSERT_TRUE(impl_.queue().PushMsg("http://none/", "fn", RequestPost, nullptr, nullptr));
  ASSERT_TRUE(
      impl_.queue().PushMsg("http://c/", "fc", RequestPut, nullptr, deliveries.Callback("c")));

  ASSERT_TRUE(UnInitWhileBlocked());

  const std::vector<CompletionRecorder::Entry> got = deliveries.Entries();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].url, "http://b/");
  EXPECT_EQ(got[1].url, "http://c/");
  const std::vector<std::string> log = Messages(TakeLog(g_log_a));
  // Delivered by the drain, not by the loop (which would have logged the call).
  EXPECT_THAT(log, testing::Not(testing::Contains("call personal callback |file:fb")));
  EXPECT_THAT(log, testing::Contains("not set callback,url |file:fn"));
  // Nothing is left over for a later start to deliver.
  impl_.InitHttp(deliveries.Callback("global"), nullptr, static_cast<HttpInitType>(0));
  impl_.UnInit();
  EXPECT_EQ(deliveries.Entries().size(), 2u);
}

// A completion pushed by a callback during the drain is delivered, not deadlocked or lost.
TEST_F(HttpInitImplTest, CallbackMayPushDuringTheDrain) {
  CompletionRecorder deliveries;
  impl_.InitHttp(nullptr, nullptr, static_cast<HttpInitType>(0));
  ASSERT_NO_FATAL_FAILURE(BlockNotificationThread());
  HttpCallback inner = deliveries.Callback("inner");
  ASSERT_TRUE(impl_.queue().PushMsg(
      "http://outer/", "", RequestGet, nullptr,
      [&](const std::string&, const std::string&, HttpTaskCode, HttpResponseInfoTag*) {
        EXPECT_TRUE(impl_.queue().PushMsg("http://inner/", "", RequestGet, nullptr, inner));
      }));
  UnInitWhileBlocked();
  const std::vector<CompletionRecorder::Entry> got = deliveries.Entries();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].url, "http://inner/");
}

TEST_F(HttpInitImplTest, SecondInitReplacesOrKeepsTheLogSink) {
  impl_.InitHttp(nullptr, &SinkA, static_cast<HttpInitType>(0));
  impl_.InitHttp(nullptr, &SinkB, static_cast<HttpInitType>(0));
  impl_.InitHttp(nullptr, nullptr, static_cast<HttpInitType>(0));  // keeps SinkB
  const LogLine expected{"InitHttp", 1, "global callback is NULL"};
  EXPECT_THAT(TakeLog(g_log_a), ElementsAre(expected));
  EXPECT_THAT(TakeLog(g_log_b), ElementsAre(expected, expected));
}

// No sink at all (what the updater does): the library stays silent.
TEST_F(HttpInitImplTest, NoSinkNoOutput) {
  impl_.InitHttp(nullptr, nullptr, static_cast<HttpInitType>(0));
  ASSERT_TRUE(impl_.queue().PushMsg("http://x/", "", RequestGet, nullptr, nullptr));
  impl_.UnInit();
  EXPECT_TRUE(TakeLog(g_log_a).empty());
  EXPECT_TRUE(TakeLog(g_log_b).empty());
}

// The exported second form: the callable sink receives the lines; a later call with an
// empty one silences the library without touching the first form's sink slot.
TEST_F(HttpInitImplTest, CallableLogSinkThroughTheExportedForm) {
  // Type 0 names no manager, so the process's real ones are left alone.
  std::vector<LogLine> lines;
  std::mutex mutex;
  HttpInit::InitHttp(
      nullptr,
      HttpLogCallback([&](const std::string& file, const int& line, const std::string& function,
                          const int& level, const std::string& message) {
        EXPECT_EQ(file, "HttpInitImpl.cc");  // the name, not the build machine's path
        EXPECT_GT(line, 0);
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back({function, level, message});
      }),
      static_cast<HttpInitType>(0));
  HttpInit::InitHttp(nullptr, HttpLogCallback(), static_cast<HttpInitType>(0));
  HttpInit::UnInit();
  EXPECT_EQ(GetLogFunc(), &ForwardLog);
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_THAT(lines, ElementsAre(LogLine{"InitHttp", 1, "global callback is NULL"}));
}

// The managers each InitHttp starts and the ones the following UnInit stops.
struct ManagerCase {
  const char* name;
  std::vector<int32_t> types;  // successive InitHttp calls
  std::vector<std::string> expected;
};

class HttpInitImplManagerTest : public HttpInitImplTest,
                                public ::testing::WithParamInterface<ManagerCase> {};

TEST_P(HttpInitImplManagerTest, StartsAndStopsByTypeBits) {
  const ManagerCase& c = GetParam();
  for (int32_t type : c.types)
    impl_.InitHttp(nullptr, nullptr, static_cast<HttpInitType>(type));
  impl_.UnInit();
  EXPECT_EQ(managers_.Take(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases,
    HttpInitImplManagerTest,
    ::testing::Values(
        ManagerCase{"Download", {1}, {"start download", "stop download"}},
        ManagerCase{"Upload", {2}, {"start upload", "stop upload"}},
        ManagerCase{"All", {3}, {"start download", "start upload", "stop download", "stop upload"}},
        ManagerCase{"Zero", {0}, {}},
        // 4 has neither bit pattern: (4 | 2) != 3 and (4 & ~1) != 2.
        ManagerCase{"Four", {4}, {}},
        ManagerCase{"Seven", {7}, {}},
        // The upload manager keeps running, but UnInit stops only what the last type names.
        ManagerCase{"UploadThenDownload",
                    {2, 1},
                    {"start upload", "start download", "stop download"}},
        // initType is 3 before the first InitHttp: both stops run, no thread is joined.
        ManagerCase{"UnInitOnly", {}, {"stop download", "stop upload"}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Replacing the global callback while the notification thread calls it: the replaced one
// stays alive for the call in progress (checked by the sanitizers).
TEST_F(HttpInitImplTest, GlobalCallbackReplacedWhileDelivering) {
  std::atomic<int> calls{0};
  auto make = [&calls](int tag) {
    auto payload = std::make_shared<std::vector<int>>(64, tag);
    return HttpCallback([&calls, payload](const std::string&, const std::string&, HttpTaskCode,
                                          HttpResponseInfoTag*) {
      int sum = 0;
      for (int v : *payload)
        sum += v;
      EXPECT_EQ(sum % 64, 0);
      calls.fetch_add(1);
    });
  };
  impl_.InitHttp(make(1), nullptr, static_cast<HttpInitType>(0));
  std::thread pusher([&] {
    for (int i = 0; i < 200; ++i)
      impl_.queue().PushMsg("http://g/", "", RequestGet, nullptr, nullptr);
  });
  for (int i = 2; i < 100; ++i)
    impl_.InitHttp(make(i), nullptr, static_cast<HttpInitType>(0));
  pusher.join();
  impl_.UnInit();
  EXPECT_EQ(calls.load(), 200);
}

// Destroying a running instance joins its threads and still drains the queue.
TEST(HttpInitImplTeardownTest, DestructionStopsThreadsAndDrains) {
  CompletionRecorder deliveries;
  {
    HttpInitImpl impl;
    ManagerLog managers;
    impl.SetManagerControlForTesting(managers.Control());
    impl.InitHttp(nullptr, nullptr, InitAll);
    for (int i = 0; i < 50; ++i)
      ASSERT_TRUE(impl.queue().PushMsg("http://t/" + std::to_string(i), "", RequestGet, nullptr,
                                       deliveries.Callback("p")));
    // The managers are not the instance's to stop at teardown.
    EXPECT_EQ(managers.Take(), (std::vector<std::string>{"start download", "start upload"}));
  }
  const std::vector<CompletionRecorder::Entry> got = deliveries.Entries();
  ASSERT_EQ(got.size(), 50u);
  for (size_t i = 0; i < got.size(); ++i)
    EXPECT_EQ(got[i].url, "http://t/" + std::to_string(i));
}

}  // namespace
