#ifndef BASE_PROCESS_SINGLE_INSTANCE_LOCK_PLATFORM_H_
#define BASE_PROCESS_SINGLE_INSTANCE_LOCK_PLATFORM_H_

// The platform's half of base/single_instance_lock.h (single_instance_lock_posix.cc,
// single_instance_lock_win.cc).

#include <string>

#include "base/process/single_instance_lock.h"

namespace base {

// Tries once to take the lock called `name` as SingleInstanceLock::Acquire describes. Sets
// `*held` only when the result is kAcquired; on every other result nothing stays open.
SingleInstanceLock::State TakeSingleInstanceLock(const std::string& name,
                                                 SingleInstanceLock::HandlePtr* held);

}  // namespace base

#endif  // BASE_PROCESS_SINGLE_INSTANCE_LOCK_PLATFORM_H_
