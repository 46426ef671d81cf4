/*
 * Turns the calling thread's last Win32 error into one line of text.
 */
#include "base/last_error_win.h"

#include <windows.h>

#include "common/utf_string_conversions.h"

namespace base {

std::string LastErrorText(const char* call) {
  // Taken first, because the calls below may change the last error.
  const DWORD code = GetLastError();
  std::string text = std::string(call) + " failed, error " + std::to_string(code);
  wchar_t* message = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  // Stays null when the system has no text; the result then ends with the code.
  if (message) {
    std::u16string wide(reinterpret_cast<const char16_t*>(message), length);
    LocalFree(message);
    while (!wide.empty() && (wide.back() == u'\n' || wide.back() == u'\r' || wide.back() == u' '))
      wide.pop_back();
    if (!wide.empty())
      text += ": " + UTF16ToUTF8(wide);
  }
  return text;
}

}  // namespace base
