#ifndef BASE_PROCESS_PROCESS_COMMAND_LINE_WIN_H_
#define BASE_PROCESS_PROCESS_COMMAND_LINE_WIN_H_

#include <string>
#include <vector>

namespace base {

// `text` split into arguments by the system's rules (CommandLineToArgvW), the program first;
// the same splitting that ProcessArgumentVector applies to the process's own command line.
// Empty for an empty text (the system would make the current program's path out of it) and
// when the system refuses.
std::vector<std::u16string> SplitWindowsCommandLine(const std::u16string& text);

}  // namespace base

#endif  // BASE_PROCESS_PROCESS_COMMAND_LINE_WIN_H_
