#include <windows.h>

#include <string>
#include <vector>

#include "HttpClient/implement/platform/TextConvert.h"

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

// UTF-8 and UTF-16 go through the system's converters too. The error flags make them as strict
// as the header promises: MB_ERR_INVALID_CHARS refuses overlong forms, encoded surrogates and
// truncated sequences, WC_ERR_INVALID_CHARS refuses unpaired surrogates; without the flags both
// would substitute U+FFFD and report success.
bool WideToUtf8(const std::u16string& in, std::string& out) {
  const wchar_t* text = reinterpret_cast<const wchar_t*>(in.c_str());
  const int needed =
      WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, nullptr, 0, nullptr, nullptr);
  if (needed <= 0)
    return false;
  std::vector<char> buffer(static_cast<size_t>(needed), '\0');
  if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, buffer.data(), needed, nullptr,
                          nullptr) <= 0)
    return false;
  out.assign(buffer.data());
  return true;
}

bool Utf8ToWide(const std::string& in, std::u16string& out) {
  const int needed = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, in.c_str(), -1, nullptr, 0);
  if (needed <= 0)
    return false;
  std::vector<wchar_t> buffer(static_cast<size_t>(needed), L'\0');
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, in.c_str(), -1, buffer.data(), needed) <=
      0)
    return false;
  out.assign(reinterpret_cast<const char16_t*>(buffer.data()));
  return true;
}
