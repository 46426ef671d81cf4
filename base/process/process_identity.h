#ifndef BASE_PROCESS_PROCESS_IDENTITY_H_
#define BASE_PROCESS_PROCESS_IDENTITY_H_

#include <cstdint>
#include <optional>

namespace base {

// A process told apart from every later one that the system gives the same id: its id and
// the time it started, in the system's own units (Linux: clock ticks since boot, field 22 of
// /proc/PID/stat; Windows: the creation time of GetProcessTimes, 100 ns since 1601).
struct ProcessIdentity {
  uint32_t process_id = 0;
  uint64_t start_time = 0;

  bool operator==(const ProcessIdentity& other) const {
    return process_id == other.process_id && start_time == other.start_time;
  }
};

// The identity of the process `process_id` while it runs; nothing when no such process runs
// (one that has ended but was not yet reaped, a zombie, counts as ended) or it cannot be
// examined (Windows: another user's process that this one may not open).
std::optional<ProcessIdentity> IdentifyProcess(uint32_t process_id);

// Whether the process that `identity` names still runs: one with that id runs and it started
// at that time.
bool IsStillRunning(const ProcessIdentity& identity);

}  // namespace base

#endif  // BASE_PROCESS_PROCESS_IDENTITY_H_
