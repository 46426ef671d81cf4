#include "common/LowerCase.h"

namespace {

template <typename Char>
std::basic_string<Char> LowerAsciiLetters(std::basic_string_view<Char> text) {
  std::basic_string<Char> lower(text);
  for (Char& c : lower) {
    if (c >= Char{'A'} && c <= Char{'Z'})
      c = static_cast<Char>(c - Char{'A'} + Char{'a'});
  }
  return lower;
}

}  // namespace

std::string ToLowerCopy(std::string_view text) {
  return LowerAsciiLetters(text);
}

std::u16string ToLowerCopy(std::u16string_view text) {
  return LowerAsciiLetters(text);
}
