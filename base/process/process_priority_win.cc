#include "base/process/process_priority.h"

#include <windows.h>

#include "base/last_error_win.h"

namespace base {

bool LowerProcessPriority(std::string* what) {
  if (!SetPriorityClass(GetCurrentProcess(), PROCESS_MODE_BACKGROUND_BEGIN)) {
    *what = "background mode failed: " + LastErrorText("SetPriorityClass");
    return false;
  }
  *what = "background mode (lower CPU, I/O and memory priority)";
  return true;
}

}  // namespace base
