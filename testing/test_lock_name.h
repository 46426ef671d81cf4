#ifndef TESTING_TEST_LOCK_NAME_H_
#define TESTING_TEST_LOCK_NAME_H_

#include <memory>
#include <string>

namespace base {
class SingleInstanceLock;
}

namespace quarn::test {

// A single-instance lock name of the test's own ("QuarnUpdaterTest_<pid>_<n>"), so that the
// updaters of tests running side by side never meet each other's lock. On POSIX the lock file
// is removed when this goes away; on Windows the mutex goes with its last holder.
class ScopedTestLockName {
 public:
  ScopedTestLockName();
  ~ScopedTestLockName();
  ScopedTestLockName(const ScopedTestLockName&) = delete;
  ScopedTestLockName& operator=(const ScopedTestLockName&) = delete;

  const std::string& name() const { return name_; }

 private:
  std::string name_;
};

// Held by a test that runs the shipped executable, whose lock name is fixed: such tests take
// turns, so that none of them meets another's lock by chance. Waits at most two minutes.
class ScopedShippedUpdaterTurn {
 public:
  ScopedShippedUpdaterTurn();
  ~ScopedShippedUpdaterTurn();
  ScopedShippedUpdaterTurn(const ScopedShippedUpdaterTurn&) = delete;
  ScopedShippedUpdaterTurn& operator=(const ScopedShippedUpdaterTurn&) = delete;

  // False when the turn never came.
  bool ok() const { return lock_ != nullptr; }

 private:
  std::unique_ptr<base::SingleInstanceLock> lock_;
};

}  // namespace quarn::test

#endif  // TESTING_TEST_LOCK_NAME_H_
