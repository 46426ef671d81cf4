#include "base/process/single_instance_lock.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace base {
namespace {

using State = SingleInstanceLock::State;

// Named objects are shared by every process of the session (of the Wine prefix under Wine):
// a name of its own per run keeps parallel test runs apart.
std::string UniqueName(const char* what) {
  return std::string("QuarnTest_") + what + "_" + std::to_string(GetCurrentProcessId());
}

TEST(SingleInstanceLockWinTest, HeldUntilTheHolderIsDestroyed) {
  const std::string name = UniqueName("Lock");
  {
    SingleInstanceLock first;
    ASSERT_EQ(first.Acquire(name), State::kAcquired);
    // The mutex is what other processes find; a second lock of this process finds it too.
    const std::wstring wide(name.begin(), name.end());
    const HANDLE seen = OpenMutexW(SYNCHRONIZE, FALSE, wide.c_str());
    EXPECT_NE(seen, nullptr);
    if (seen)
      CloseHandle(seen);

    SingleInstanceLock second;
    EXPECT_EQ(second.Acquire(name), State::kHeldElsewhere);
    SingleInstanceLock other_name;
    EXPECT_EQ(other_name.Acquire(UniqueName("OtherLock")), State::kAcquired);
  }
  // The last handle closed with `first`: the name is free again.
  SingleInstanceLock again;
  EXPECT_EQ(again.Acquire(name), State::kAcquired);
}

TEST(SingleInstanceLockWinTest, NameTakenByAnotherKindOfObjectIsUnavailable) {
  // An event of that name: OpenMutexW fails on the type, CreateMutexW as well.
  const std::string name = UniqueName("Event");
  const std::wstring wide(name.begin(), name.end());
  const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, wide.c_str());
  ASSERT_NE(event, nullptr);
  SingleInstanceLock lock;
  EXPECT_EQ(lock.Acquire(name), State::kUnavailable);
  CloseHandle(event);
}

}  // namespace
}  // namespace base
