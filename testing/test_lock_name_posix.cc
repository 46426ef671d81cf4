#include "testing/test_lock_name.h"

#include <unistd.h>

#include <atomic>

#include "base/process/single_instance_lock_posix.h"

namespace quarn::test {

ScopedTestLockName::ScopedTestLockName() {
  static std::atomic<int> next{0};
  name_ = "QuarnUpdaterTest_" + std::to_string(getpid()) + "_" + std::to_string(next++);
}

ScopedTestLockName::~ScopedTestLockName() {
  unlink(base::SingleInstanceLockFilePath(name_).c_str());
}

}  // namespace quarn::test
