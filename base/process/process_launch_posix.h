#ifndef BASE_PROCESS_PROCESS_LAUNCH_POSIX_H_
#define BASE_PROCESS_PROCESS_LAUNCH_POSIX_H_

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/process/process_launch.h"

namespace base {

// The descriptor number that LaunchProgramAndWait gives `inherited_fd` in the child, and the
// name of the file open there.
inline constexpr int kInheritedFd = 3;
inline constexpr char kInheritedProgramPath[] = "/proc/self/fd/3";

// LaunchProcessAndWait that executes the file `program` while the program is given `argv`
// (argv[0] included) as its arguments. The child holds its standard streams and, when
// `inherited_fd` is not -1, that descriptor as kInheritedFd, close-on-exec or not; every
// other descriptor is closed in the child, whatever its close-on-exec flag. The program
// kInheritedProgramPath is then the open file itself, also for a script, whose interpreter
// opens that name again.
LaunchResult LaunchProgramAndWait(const std::string& program,
                                  const std::vector<std::string>& argv,
                                  int inherited_fd,
                                  std::optional<std::chrono::milliseconds> time_limit,
                                  const LaunchStartedCallback& on_started = {});

}  // namespace base

#endif  // BASE_PROCESS_PROCESS_LAUNCH_POSIX_H_
