#include "HttpClient/implement/TextConvert.h"

std::string ToLowerCopy(const std::string& text) {
  // Only A to Z, as the C library does in the "C" locale, whatever locale the process set.
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

bool AnsiToUtf8(const std::string& in, std::string& out) {
  std::u16string wide;
  if (!AnsiToWide(in, wide))
    return false;
  return WideToUtf8(wide, out);
}
