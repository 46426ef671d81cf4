/*
 * Checks both reset modes of Event in the same two situations: a signal already set when the wait
 * begins, and one sent by a second thread about 20 ms later.
 */
#include "HttpClient/implement/helpers/Event.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

TEST(EventTest, AutomaticSignalIsKeptUntilAWaitTakesIt) {
  Event wakeUp(Event::Reset::kAutomatic);
  const auto soon = [] { return steady_clock::now() + milliseconds(20); };
  EXPECT_FALSE(wakeUp.WaitUntil(soon()));
  // Sent before anyone waits: the next wait returns at once, and only that one.
  wakeUp.Signal();
  // Signals are not counted: the flag is already true, so two calls still satisfy a single wait.
  wakeUp.Signal();
  EXPECT_TRUE(wakeUp.IsSignaled());
  // The deadline has already passed, yet this succeeds because the flag is tested before the time.
  EXPECT_TRUE(wakeUp.WaitUntil(steady_clock::now()));
  EXPECT_FALSE(wakeUp.IsSignaled());
  EXPECT_FALSE(wakeUp.WaitUntil(soon()));

  std::thread signaller([&] {
    std::this_thread::sleep_for(milliseconds(20));
    wakeUp.Signal();
  });
  wakeUp.Wait();
  signaller.join();
}

TEST(EventTest, ManualSignalStaysForEveryWait) {
  Event done(Event::Reset::kManual);
  EXPECT_FALSE(done.IsSignaled());
  EXPECT_FALSE(done.WaitUntil(steady_clock::now() + milliseconds(20)));
  std::thread signaller([&] {
    std::this_thread::sleep_for(milliseconds(20));
    done.Signal();
  });
  done.Wait();
  signaller.join();
  // Every later wait returns at once.
  done.Wait();
  EXPECT_TRUE(done.WaitUntil(steady_clock::now()));
  EXPECT_TRUE(done.IsSignaled());
}

}  // namespace
