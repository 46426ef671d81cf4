/*
 * Copies the result of CommandLineToArgvW into UTF-16 strings; the casts work because wchar_t has
 * 16 bits on Windows.
 */
#include "testing/command_line_split_win.h"

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

namespace quarn::test {

std::vector<std::u16string> SplitWithWindows(const std::u16string& text) {
  std::vector<std::u16string> args;
  int count = 0;
  // For an empty text the system gives the current executable's path.
  wchar_t** vector = CommandLineToArgvW(reinterpret_cast<const wchar_t*>(text.c_str()), &count);
  if (!vector)
    return args;
  for (int i = 0; i < count; ++i)
    args.emplace_back(reinterpret_cast<const char16_t*>(vector[i]));
  LocalFree(vector);
  return args;
}

}  // namespace quarn::test
