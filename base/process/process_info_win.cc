#include "base/process/process_info.h"

#include <windows.h>

namespace base {

uint32_t CurrentProcessId() {
  return GetCurrentProcessId();
}

uint32_t CurrentThreadId() {
  return GetCurrentThreadId();
}

}  // namespace base
