#include "base/process/process_command_line.h"

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "base/process/process_command_line_win.h"
#include "base/strings/string_util.h"

namespace base {

std::vector<std::u16string> SplitWindowsCommandLine(const std::u16string& text) {
  std::vector<std::u16string> args;
  if (text.empty())
    return args;
  int count = 0;
  wchar_t** vector = CommandLineToArgvW(reinterpret_cast<const wchar_t*>(text.c_str()), &count);
  if (!vector)
    return args;
  for (int i = 0; i < count; ++i)
    args.emplace_back(reinterpret_cast<const char16_t*>(vector[i]));
  LocalFree(vector);
  return args;
}

std::vector<std::u16string> ProcessArgumentVector() {
  const wchar_t* command_line = GetCommandLineW();
  if (!command_line)
    return {};
  // Trimmed, so that a blank command line gives no arguments, like an empty one.
  return SplitWindowsCommandLine(TrimWhitespace(reinterpret_cast<const char16_t*>(command_line)));
}

}  // namespace base
