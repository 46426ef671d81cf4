/*
 * Builds each name from the process id and an atomic counter, so fixtures in one process get
 * different names.
 */
#include "testing/test_lock_name.h"

#include <windows.h>

#include <atomic>

namespace quarn::test {

ScopedTestLockName::ScopedTestLockName() {
  static std::atomic<int> next{0};
  name_ =
      "QuarnUpdaterTest_" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(next++);
}

ScopedTestLockName::~ScopedTestLockName() = default;

}  // namespace quarn::test
