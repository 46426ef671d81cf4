/*
 * Sizes the UTF-16 result with one MultiByteToWideChar call, then fills it with a second.
 */
#include "testing/utf8_to_wide_win.h"

#include <windows.h>

namespace quarn::test {

std::wstring Utf8ToWide(const std::string& utf8) {
  // MultiByteToWideChar fails on a source length of 0, so empty text returns early.
  if (utf8.empty())
    return {};
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
  return wide;
}

}  // namespace quarn::test
