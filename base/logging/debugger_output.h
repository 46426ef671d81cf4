#ifndef BASE_LOGGING_DEBUGGER_OUTPUT_H_
#define BASE_LOGGING_DEBUGGER_OUTPUT_H_

#include <string>

namespace base {

// Hands `text` to the debugger's output channel: OutputDebugStringA on Windows, where a
// debugger or a monitor of that channel shows it; nothing on POSIX, which has no such
// channel. The text ends at its first NUL, and nobody may be listening.
void WriteToDebuggerOutput(const std::string& text);

}  // namespace base

#endif  // BASE_LOGGING_DEBUGGER_OUTPUT_H_
