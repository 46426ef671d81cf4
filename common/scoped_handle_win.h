#ifndef COMMON_SCOPED_HANDLE_WIN_H_
#define COMMON_SCOPED_HANDLE_WIN_H_

#include <windows.h>

namespace base {

// Owns a kernel handle and closes it when it goes out of scope or is replaced. Null and
// INVALID_HANDLE_VALUE both mean "none".
class ScopedHandle {
 public:
  explicit ScopedHandle(HANDLE handle = nullptr) : handle_(handle) {}
  ~ScopedHandle() { reset(); }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;

  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ && handle_ != INVALID_HANDLE_VALUE; }
  // Gives up ownership: the caller closes what it returns.
  HANDLE release() {
    const HANDLE held = handle_;
    handle_ = nullptr;
    return held;
  }
  // Closes the handle now and says whether the system did: a handle whose close fails may
  // have lost writes. True when there was none.
  bool close() {
    if (!valid()) {
      handle_ = nullptr;
      return true;
    }
    const bool closed = CloseHandle(handle_) != 0;
    handle_ = nullptr;
    return closed;
  }
  void reset(HANDLE handle = nullptr) {
    if (valid())
      CloseHandle(handle_);
    handle_ = handle;
  }

 private:
  HANDLE handle_;
};

}  // namespace base

#endif  // COMMON_SCOPED_HANDLE_WIN_H_
