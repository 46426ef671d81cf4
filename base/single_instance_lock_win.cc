#include "base/single_instance_lock.h"

#include <windows.h>

namespace base {

namespace {

HANDLE ToHandle(intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

}  // namespace

SingleInstanceLock::SingleInstanceLock() : handle_(-1) {}

SingleInstanceLock::~SingleInstanceLock() {
  if (handle_ != -1)
    CloseHandle(ToHandle(handle_));
}

SingleInstanceLock::State SingleInstanceLock::Acquire(const std::string& name) {
  // The name is ASCII (see the header), so widening byte by byte is exact.
  const std::wstring wide_name(name.begin(), name.end());

  // Whoever holds the lock keeps a mutex of that name alive; it is only tested, never waited on.
  const HANDLE existing = OpenMutexW(MUTEX_ALL_ACCESS, FALSE, wide_name.c_str());
  if (existing) {
    CloseHandle(existing);
    return State::kHeldElsewhere;
  }

  const HANDLE created = CreateMutexW(nullptr, TRUE, wide_name.c_str());
  if (!created)
    return State::kUnavailable;
  // Another process created it between the two calls: that one won, and this handle only
  // refers to its mutex.
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(created);
    return State::kHeldElsewhere;
  }
  handle_ = reinterpret_cast<intptr_t>(created);
  return State::kAcquired;
}

}  // namespace base
