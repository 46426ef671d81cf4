#include "base/strings/string_util.h"

#include <gtest/gtest.h>

namespace base {
namespace {

// Every one of the 25 white-space characters.
const char16_t kWhitespace[] = {0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x0020, 0x0085,
                                0x00A0, 0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004,
                                0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028,
                                0x2029, 0x202F, 0x205F, 0x3000};

TEST(StringUtilTest, EachWhitespaceCharacterIsTrimmedAtBothEnds) {
  static_assert(std::size(kWhitespace) == 25);
  for (char16_t c : kWhitespace) {
    SCOPED_TRACE(static_cast<int>(c));
    EXPECT_TRUE(IsUnicodeWhitespace(c));
    const std::u16string padded = std::u16string(2, c) + u"a" + c + u"b" + std::u16string(2, c);
    EXPECT_EQ(TrimWhitespace(padded), std::u16string(u"a") + c + u"b");
  }
}

TEST(StringUtilTest, OtherCharactersAreKept) {
  const struct {
    std::u16string text;
    const char* why;
  } cases[] = {
      {u"\u200Bx", "zero width space is no white space"},
      {u"\u180Ex", "Mongolian vowel separator is no longer white space"},
      {u"\uFEFFx", "byte order mark"},
      {std::u16string(1, u'\0') + u"x", "NUL"},
      {u"x\u0008", "backspace"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(TrimWhitespace(c.text), c.text);
  }
  EXPECT_EQ(TrimWhitespace(u" \t\u3000 "), u"");
}

}  // namespace
}  // namespace base
