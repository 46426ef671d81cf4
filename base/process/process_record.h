#ifndef BASE_PROCESS_PROCESS_RECORD_H_
#define BASE_PROCESS_PROCESS_RECORD_H_

#include <optional>
#include <string>

#include "base/process/process_identity.h"

namespace base {

// A small file that names one process by its identity, so that a later process can tell
// whether it still runs: "PID START_TIME\n" in decimal.

// Writes the record through a temporary file and a rename (WriteFileAtomically): a link at
// `path` is replaced, never followed, and a reader sees a whole record or none. False when
// it could not be written.
bool WriteProcessRecord(const std::u16string& path, const ProcessIdentity& identity);

// The identity in the record at `path`; nothing when no record is there or it cannot be used:
// not this user's own regular file (a link is not followed), unreadable, or not exactly a
// record as written above.
std::optional<ProcessIdentity> ReadProcessRecord(const std::u16string& path);

}  // namespace base

#endif  // BASE_PROCESS_PROCESS_RECORD_H_
