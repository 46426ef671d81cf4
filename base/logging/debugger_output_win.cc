/*
 * Windows variant: passes the text on to the debugger's output channel.
 */
#include "base/logging/debugger_output.h"

#include <windows.h>

namespace base {

void WriteToDebuggerOutput(const std::string& text) {
  OutputDebugStringA(text.c_str());
}

}  // namespace base
