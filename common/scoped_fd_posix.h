#ifndef COMMON_SCOPED_FD_POSIX_H_
#define COMMON_SCOPED_FD_POSIX_H_

#include <unistd.h>

namespace base {

// Owns a file descriptor and closes it when it goes out of scope or is replaced. Any negative
// value means "none".
class ScopedFd {
 public:
  explicit ScopedFd(int fd = -1) : fd_(fd) {}
  ~ScopedFd() { reset(); }
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Gives up ownership: the caller closes what it returns.
  int release() {
    const int held = fd_;
    fd_ = -1;
    return held;
  }
  void reset(int fd = -1) {
    if (valid())
      close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

}  // namespace base

#endif  // COMMON_SCOPED_FD_POSIX_H_
