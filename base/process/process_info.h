#ifndef BASE_PROCESS_PROCESS_INFO_H_
#define BASE_PROCESS_PROCESS_INFO_H_

#include <cstdint>

namespace base {

uint32_t CurrentProcessId();
// The kernel's id of the calling thread (on Linux the tid that /proc and ps show; the main
// thread's equals the process id).
uint32_t CurrentThreadId();

}  // namespace base

#endif  // BASE_PROCESS_PROCESS_INFO_H_
