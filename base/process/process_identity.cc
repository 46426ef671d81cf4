#include "base/process/process_identity.h"

namespace base {

bool IsStillRunning(const ProcessIdentity& identity) {
  const std::optional<ProcessIdentity> now = IdentifyProcess(identity.process_id);
  return now && *now == identity;
}

}  // namespace base
