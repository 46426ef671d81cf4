#include "base/process/process_priority.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace base {

namespace {

// From linux/ioprio.h, which older systems lack.
constexpr int kIoprioWhoProcess = 1;
constexpr int kIoprioClassBestEffort = 2;
constexpr int kIoprioClassShift = 13;
constexpr int kLowestBestEffortLevel = 7;
constexpr int kNiceIncrement = 10;

}  // namespace

bool LowerProcessPriority(std::string* what) {
  bool ok = true;
  errno = 0;
  // -1 is also a valid new value: only errno tells a failure.
  const int nice_value = nice(kNiceIncrement);
  if (nice_value == -1 && errno != 0) {
    *what = std::string("nice +10 failed: ") + std::strerror(errno);
    ok = false;
  } else {
    *what = "nice " + std::to_string(nice_value) + " (+10)";
  }
  const int io_priority = (kIoprioClassBestEffort << kIoprioClassShift) | kLowestBestEffortLevel;
  if (syscall(SYS_ioprio_set, kIoprioWhoProcess, 0, io_priority) != 0) {
    *what += std::string(", I/O priority best-effort 7 failed: ") + std::strerror(errno);
    ok = false;
  } else {
    *what += ", I/O priority best-effort 7";
  }
  return ok;
}

}  // namespace base
