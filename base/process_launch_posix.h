#ifndef BASE_PROCESS_LAUNCH_POSIX_H_
#define BASE_PROCESS_LAUNCH_POSIX_H_

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/process_launch.h"

namespace base {

// LaunchProcessAndWait that executes the file `program` while the program is given `argv`
// (argv[0] included) as its arguments, and that leaves the descriptor `inherited_fd` open in
// the child, close-on-exec or not (-1: none). A program named "/proc/self/fd/N" with
// `inherited_fd` N is the open file itself, also for a script, whose interpreter opens that
// name again.
LaunchResult LaunchProgramAndWait(const std::string& program,
                                  const std::vector<std::string>& argv,
                                  int inherited_fd,
                                  std::optional<std::chrono::milliseconds> time_limit);

}  // namespace base

#endif  // BASE_PROCESS_LAUNCH_POSIX_H_
