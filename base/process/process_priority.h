#ifndef BASE_PROCESS_PROCESS_PRIORITY_H_
#define BASE_PROCESS_PROCESS_PRIORITY_H_

#include <string>

namespace base {

// Lowers the CPU and I/O priority of the calling process for work in the background, so that
// it gives way to what the user is doing. True when every step took; `what` then says what was
// set, else what failed (steps that took are named too). Nothing is undone on failure.
//
// Linux: nice +10 (nice(2)) and the I/O class best-effort at its lowest level, 7
// (ioprio_set). Not the idle class: on a busy disk that can hold an installer back without
// end. Both are per thread on Linux and pass to threads and processes started later: call it
// before any thread starts. Programs the caller starts inherit both.
// Windows: SetPriorityClass(PROCESS_MODE_BACKGROUND_BEGIN), lower CPU, I/O and memory
// priority for the process; programs it starts do not inherit background mode.
bool LowerProcessPriority(std::string* what);

}  // namespace base

#endif  // BASE_PROCESS_PROCESS_PRIORITY_H_
