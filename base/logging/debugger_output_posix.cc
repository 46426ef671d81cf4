/*
 * POSIX variant: the text is dropped, so callers need no platform check.
 */
#include "base/logging/debugger_output.h"

namespace base {

void WriteToDebuggerOutput(const std::string&) {}

}  // namespace base
