#ifndef BASE_PROCESS_PROCESS_COMMAND_LINE_H_
#define BASE_PROCESS_PROCESS_COMMAND_LINE_H_

#include <string>
#include <vector>

namespace base {

// The arguments the process was started with, the program first, as UTF-16. On POSIX this
// is the process's own argument vector (/proc/self/cmdline), converted from UTF-8 (malformed
// bytes become U+FFFD). On Windows it is the process command line, trimmed of white space
// and split by the system's rules. Empty when there is nothing or it cannot be read.
std::vector<std::u16string> ProcessArgumentVector();

}  // namespace base

#endif  // BASE_PROCESS_PROCESS_COMMAND_LINE_H_
