#include "base/process_command_line.h"

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "base/string_util.h"

namespace base {

std::vector<std::u16string> ProcessArgumentVector() {
  std::vector<std::u16string> args;
  const wchar_t* command_line = GetCommandLineW();
  if (!command_line)
    return args;
  // CommandLineToArgvW makes the current program's path out of an empty text, which is not
  // what the process was given; so an empty (or blank) command line gives no arguments.
  const std::u16string trimmed = TrimWhitespace(reinterpret_cast<const char16_t*>(command_line));
  if (trimmed.empty())
    return args;
  int count = 0;
  wchar_t** vector = CommandLineToArgvW(reinterpret_cast<const wchar_t*>(trimmed.c_str()), &count);
  if (!vector)
    return args;
  for (int i = 0; i < count; ++i)
    args.emplace_back(reinterpret_cast<const char16_t*>(vector[i]));
  LocalFree(vector);
  return args;
}

}  // namespace base
