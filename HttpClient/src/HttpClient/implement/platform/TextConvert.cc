/*
 * Goes through UTF-16, so `out` stays untouched if either step fails.
 */
#include "HttpClient/implement/platform/TextConvert.h"

bool AnsiToUtf8(const std::string& in, std::string& out) {
  std::u16string wide;
  if (!AnsiToWide(in, wide))
    return false;
  return WideToUtf8(wide, out);
}
