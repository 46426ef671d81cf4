#ifndef BASE_PROCESS_PROCESS_LAUNCH_WIN_H_
#define BASE_PROCESS_PROCESS_LAUNCH_WIN_H_

#include <string>
#include <vector>

namespace base {

// The command line that LaunchProcessAndWait hands to CreateProcessW for `argv` (the program
// first). Arguments are quoted as CommandLineText() quotes them, so the installer's line is
// the very text that the updater logs; an empty argument is written as "" and one holding a
// tab is quoted, so that CommandLineToArgvW gives back every argument as it was. The program
// is quoted without escapes, as the system reads it: it may not hold a double quote.
std::u16string RenderWindowsCommandLine(const std::vector<std::u16string>& argv);

}  // namespace base

#endif  // BASE_PROCESS_PROCESS_LAUNCH_WIN_H_
