#include "base/process/process_info.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace base {

uint32_t CurrentProcessId() {
  return static_cast<uint32_t>(getpid());
}

uint32_t CurrentThreadId() {
  return static_cast<uint32_t>(syscall(SYS_gettid));
}

}  // namespace base
