#ifndef BASE_PROCESS_SINGLE_INSTANCE_LOCK_H_
#define BASE_PROCESS_SINGLE_INSTANCE_LOCK_H_

#include <memory>
#include <string>

namespace base {

// A per-user, system-wide named lock that tells whether another process of the same user
// runs under the same name. Testing and taking it are one atomic step. Only a live process
// holds it: the lock ends with the process that took it, however that process ends. It is
// held until this object is destroyed.
//
// POSIX: a lock file held with flock(LOCK_EX | LOCK_NB), named <name>.lock in
// /tmp/quarn-updater-<uid>, a directory found by the user id alone (never by the
// environment), so that every process of the user meets the same lock. The directory is made
// with mode 0700 and used only when it is this user's own, not a link, and no other user may
// write it; the file is created with mode 0600 and never opened through a link, on a FIFO,
// when owned by another user, or when it has another name (see single_instance_lock_posix.h).
// Tests that must not meet each other's lock use names of their own.
//
// Windows: a named mutex in the session's local namespace. OpenMutexW(MUTEX_ALL_ACCESS) that
// finds it means held elsewhere; else CreateMutexW(initially owned) makes it, and one that
// reports ERROR_ALREADY_EXISTS lost the race to another process: held elsewhere as well. The
// mutex is never waited on; it lives while a handle to it is open, the one kept here.
class SingleInstanceLock {
 public:
  enum class State {
    kAcquired,       // this object holds the lock
    kHeldElsewhere,  // another live process holds it
    kUnavailable,    // it could not be created or taken; nobody is known to hold it
  };

  SingleInstanceLock();
  ~SingleInstanceLock();
  SingleInstanceLock(const SingleInstanceLock&) = delete;
  SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

  // Tries once, without waiting. `name` is ASCII letters, digits and "_" only. Call once.
  State Acquire(const std::string& name);

  // The held lock in the platform's own terms (a locked file's descriptor on POSIX, the
  // mutex's HANDLE on Windows). single_instance_lock_posix.cc and single_instance_lock_win.cc
  // define it and how it is released, so that this header needs no system header. Public only for
  // the platform functions' sake.
  struct Handle;
  struct HandleDeleter {
    void operator()(Handle* handle) const;
  };
  using HandlePtr = std::unique_ptr<Handle, HandleDeleter>;

 private:
  HandlePtr handle_;  // null unless this object holds the lock
};

}  // namespace base

#endif  // BASE_PROCESS_SINGLE_INSTANCE_LOCK_H_
