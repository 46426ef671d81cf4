#include "base/process/process_identity.h"

#include <windows.h>

#include "common/scoped_handle_win.h"

namespace base {

std::optional<ProcessIdentity> IdentifyProcess(uint32_t process_id) {
  if (process_id == 0)
    return std::nullopt;
  const ScopedHandle process(
      OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, process_id));
  if (!process.valid())
    return std::nullopt;
  // A process that has ended stays known by its id while anyone holds a handle to it.
  if (WaitForSingleObject(process.get(), 0) != WAIT_TIMEOUT)
    return std::nullopt;
  FILETIME created{};
  FILETIME exited{};
  FILETIME kernel{};
  FILETIME user{};
  if (!GetProcessTimes(process.get(), &created, &exited, &kernel, &user))
    return std::nullopt;
  return ProcessIdentity{
      process_id, (static_cast<uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime};
}

}  // namespace base
