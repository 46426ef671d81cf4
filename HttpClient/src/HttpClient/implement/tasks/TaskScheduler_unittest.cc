/*
 * Tests the scheduler's loop, its start limit and the thread that runs one body at a time. The
 * lambdas run on other threads, so they count their calls in atomics. What must happen is polled
 * for with a deadline; that nothing more happens is checked after a short sleep.
 */
#include "HttpClient/implement/tasks/TaskScheduler.h"

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Spent in full only when a condition fails to come true, so a generous value does not slow a
// passing run.
constexpr auto kWait = std::chrono::seconds(10);

// Waits (bounded) until `condition` holds.
template <typename Condition>
bool Eventually(Condition condition) {
  const auto deadline = steady_clock::now() + kWait;
  while (!condition()) {
    if (steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(milliseconds(1));
  }
  return true;
}

TEST(TaskSchedulerTest, PassesComeOnlyWhenWokenAndNoWakeUpIsLost) {
  TaskScheduler scheduler;
  std::atomic<int> begins{0};
  std::atomic<int> passes{0};
  std::atomic<int> finishes{0};
  std::atomic<bool> wakeDuringPass{false};
  const auto begin = [&] { ++begins; };
  const auto pass = [&] {
    ++passes;
    // A change during a pass must bring another pass.
    if (wakeDuringPass.exchange(false))
      scheduler.Wake();
  };
  const auto finish = [&] { ++finishes; };
  ASSERT_TRUE(scheduler.Start(begin, pass, finish));
  ASSERT_TRUE(Eventually([&] { return passes == 1; }));
  // Start returns before calling begin when a loop thread exists, so the count stays at 1.
  EXPECT_FALSE(scheduler.Start(begin, pass, finish));
  EXPECT_EQ(1, begins);

  // Idle: no pass.
  std::this_thread::sleep_for(milliseconds(50));
  EXPECT_EQ(1, passes);
  EXPECT_EQ(1u, scheduler.passes());

  // Set before the wake-up, so that the second pass takes the flag and wakes the loop again. The
  // third finds it false, and the count settles at 3.
  wakeDuringPass = true;
  scheduler.Waker()();
  ASSERT_TRUE(Eventually([&] { return passes == 3; }));
  std::this_thread::sleep_for(milliseconds(50));
  EXPECT_EQ(3, passes);

  EXPECT_EQ(0, finishes);
  // Stop joins the loop thread, so finish has already run when it returns and no polling is
  // needed.
  scheduler.Stop();
  EXPECT_EQ(1, finishes);
  scheduler.Stop();
  EXPECT_EQ(1, finishes);

  // A stopped scheduler starts again, and a waker outliving it does nothing.
  ASSERT_TRUE(scheduler.Start(begin, pass, finish));
  EXPECT_EQ(2, begins);
  std::function<void()> waker = scheduler.Waker();
  {
    // The scheduler owns the event and the waker holds it weakly, so after this block the lock
    // yields null.
    auto gone = std::make_unique<TaskScheduler>();
    waker = gone->Waker();
  }
  waker();
}

struct FakeTask {
  bool running;
  bool IsRunningOrStarting() const { return running; }
};

TEST(TaskSchedulerTest, TheLimitCountsRunningTasksAndSparesUrgentOnes) {
  std::map<int, std::shared_ptr<FakeTask>> tasks;
  // Tasks 0, 2, 4 and 6 run, which makes four of seven.
  for (int i = 0; i < 7; ++i)
    tasks[i] = std::make_shared<FakeTask>(FakeTask{i % 2 == 0});
  EXPECT_EQ(4u, TaskScheduler::CountRunning(tasks));

  struct Case {
    size_t running;
    bool urgent;
    bool mayStart;
  };
  // With a limit of 5, an ordinary task starts beside 4 others but not beside 5; an urgent one
  // starts even beside 8.
  const Case cases[] = {
      {0, false, true},
      {TaskScheduler::kMaxRunning - 1, false, true},
      {TaskScheduler::kMaxRunning, false, false},
      {TaskScheduler::kMaxRunning, true, true},
      {TaskScheduler::kMaxRunning + 3, true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.mayStart, TaskScheduler::MayStart(c.running, c.urgent))
        << c.running << " running, urgent " << c.urgent;
  }
}

TEST(RunThreadTest, EachRunStartsAfterThePreviousOneEnded) {
  RunThread thread;
  std::atomic<int> active{0};
  std::atomic<int> overlaps{0};
  std::atomic<int> runs{0};
  const auto body = [&] {
    // A run that began before the previous one ended would raise the count to 2 here.
    if (++active > 1)
      ++overlaps;
    // Keeps each run alive long enough for an overlap to show.
    std::this_thread::sleep_for(milliseconds(5));
    --active;
    ++runs;
  };
  // Each Start joins the run before it, so only the fifth is left for Join.
  for (int i = 0; i < 5; ++i)
    thread.Start(body);
  thread.Join();
  EXPECT_EQ(5, runs);
  EXPECT_EQ(0, overlaps);
  thread.Join();  // nothing left to wait for
}

}  // namespace
