#include <windows.h>

#include <string>
#include <vector>

#include "HttpClient/implement/TextConvert.h"

// The system code page is the ANSI code page of the process (CP_ACP). MB_ERR_INVALID_CHARS
// makes a byte sequence that the code page does not define a failure, as the header promises,
// instead of a silent replacement character.
bool AnsiToWide(const std::string& in, std::u16string& out) {
  // -1: the input ends at its first NUL, and the lengths count that NUL.
  const int needed = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, in.c_str(), -1, nullptr, 0);
  if (needed <= 0)
    return false;
  std::vector<wchar_t> buffer(static_cast<size_t>(needed), L'\0');
  if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, in.c_str(), -1, buffer.data(), needed) <= 0)
    return false;
  out.assign(reinterpret_cast<const char16_t*>(buffer.data()));
  return true;
}
