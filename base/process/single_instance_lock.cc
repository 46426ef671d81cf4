/*
 * Passes the request to the platform function, which fills handle_ on success; destroying the
 * object then releases the lock.
 */
#include "base/process/single_instance_lock.h"

#include "base/process/single_instance_lock_platform.h"

namespace base {

SingleInstanceLock::SingleInstanceLock() = default;

SingleInstanceLock::~SingleInstanceLock() = default;

SingleInstanceLock::State SingleInstanceLock::Acquire(const std::string& name) {
  return TakeSingleInstanceLock(name, &handle_);
}

}  // namespace base
