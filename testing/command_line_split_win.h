#ifndef TESTING_COMMAND_LINE_SPLIT_WIN_H_
#define TESTING_COMMAND_LINE_SPLIT_WIN_H_

#include <string>
#include <vector>

namespace quarn::test {

// The system's own splitting of a command line text (CommandLineToArgvW), the reference
// that the tests of rendered command lines compare with. Empty when the system refuses.
std::vector<std::u16string> SplitWithWindows(const std::u16string& text);

}  // namespace quarn::test

#endif  // TESTING_COMMAND_LINE_SPLIT_WIN_H_
