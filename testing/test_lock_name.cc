#include "testing/test_lock_name.h"

#include <chrono>
#include <thread>

#include "base/process/single_instance_lock.h"

namespace quarn::test {

ScopedShippedUpdaterTurn::ScopedShippedUpdaterTurn() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (std::chrono::steady_clock::now() < deadline) {
    // A new lock object for each try; only one that acquired reaches lock_, so ok() stays false
    // otherwise.
    auto lock = std::make_unique<base::SingleInstanceLock>();
    const base::SingleInstanceLock::State state = lock->Acquire("QuarnUpdaterTests_ShippedRuns");
    if (state == base::SingleInstanceLock::State::kAcquired) {
      lock_ = std::move(lock);
      return;
    }
    if (state == base::SingleInstanceLock::State::kUnavailable)
      return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

ScopedShippedUpdaterTurn::~ScopedShippedUpdaterTurn() = default;

}  // namespace quarn::test
