#include "base/process/single_instance_lock_platform.h"

#include <windows.h>

#include "common/scoped_handle_win.h"

namespace base {

struct SingleInstanceLock::Handle {
  ScopedHandle mutex;
};

void SingleInstanceLock::HandleDeleter::operator()(Handle* handle) const {
  delete handle;
}

SingleInstanceLock::State TakeSingleInstanceLock(const std::string& name,
                                                 SingleInstanceLock::HandlePtr* held) {
  using State = SingleInstanceLock::State;
  // The name is ASCII (see the header), so widening byte by byte is exact.
  const std::wstring wide_name(name.begin(), name.end());

  // Whoever holds the lock keeps a mutex of that name alive; it is only tested, never waited on.
  if (ScopedHandle(OpenMutexW(MUTEX_ALL_ACCESS, FALSE, wide_name.c_str())).valid())
    return State::kHeldElsewhere;

  ScopedHandle created(CreateMutexW(nullptr, TRUE, wide_name.c_str()));
  if (!created.valid())
    return State::kUnavailable;
  // Another process created it between the two calls: that one won, and this handle only
  // refers to its mutex.
  if (GetLastError() == ERROR_ALREADY_EXISTS)
    return State::kHeldElsewhere;
  held->reset(new SingleInstanceLock::Handle{ScopedHandle(created.release())});
  return State::kAcquired;
}

}  // namespace base
