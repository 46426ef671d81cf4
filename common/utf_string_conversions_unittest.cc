#include "common/utf_string_conversions.h"

#include <gtest/gtest.h>

#include <string>

namespace base {
namespace {

struct UTF8Case {
  std::string utf8;
  std::u16string utf16;
  bool well_formed;
  const char* why;
};

const UTF8Case kUTF8Cases[] = {
    {"", u"", true, "empty"},
    {"appKey", u"appKey", true, "ASCII"},
    {std::string("a\0b", 3), std::u16string(u"a\0b", 3), true, "NUL is an ordinary character"},
    {"\xC3\xA9\xE2\x82\xAC", u"\u00E9\u20AC", true, "two- and three-byte forms"},
    {"\xF0\x9F\x98\x80", u"\U0001F600", true, "four bytes give a surrogate pair"},
    {"\xEF\xBF\xBF\xF4\x8F\xBF\xBF", u"\uFFFF\U0010FFFF", true, "highest values"},
    {"\x80", u"\uFFFD", false, "stray continuation byte"},
    {"\xFF\xFE", u"\uFFFD\uFFFD", false, "bytes that never occur, one each"},
    {"\xC0\x80", u"\uFFFD\uFFFD", false, "overlong NUL: C0 is never a lead"},
    {"\xE0\x80\x80", u"\uFFFD\uFFFD\uFFFD", false, "overlong three-byte form"},
    {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", false, "encoded surrogate"},
    {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD", false, "above U+10FFFF"},
    {"\xE2\x82"
     "A",
     u"\uFFFDA", false, "truncated sequence is one replacement"},
    {"A\xF0\x9F\x98", u"A\uFFFD", false, "truncated at the end"},
};

TEST(UTFConversionTest, UTF8ToUTF16) {
  for (const UTF8Case& c : kUTF8Cases) {
    SCOPED_TRACE(c.why);
    std::u16string out = u"stale";
    EXPECT_EQ(UTF8ToUTF16(c.utf8, &out), c.well_formed);
    EXPECT_EQ(out, c.utf16);
  }
}

TEST(UTFConversionTest, WellFormedTextRoundTrips) {
  for (const UTF8Case& c : kUTF8Cases) {
    if (!c.well_formed)
      continue;
    SCOPED_TRACE(c.why);
    std::string back;
    EXPECT_TRUE(UTF16ToUTF8(c.utf16, &back));
    EXPECT_EQ(back, c.utf8);
  }
}

TEST(UTFConversionTest, UnpairedSurrogatesBecomeReplacement) {
  const struct {
    std::u16string utf16;
    std::string utf8;
    const char* why;
  } cases[] = {
      {std::u16string(1, char16_t{0xD800}), "\xEF\xBF\xBD", "lone high surrogate"},
      {std::u16string(1, char16_t{0xDC00}) + u"x", "\xEF\xBF\xBDx", "lone low surrogate"},
      {std::u16string{char16_t{0xDC00}, char16_t{0xD800}}, "\xEF\xBF\xBD\xEF\xBF\xBD",
       "pair in the wrong order"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    std::string out;
    EXPECT_FALSE(UTF16ToUTF8(c.utf16, &out));
    EXPECT_EQ(out, c.utf8);
  }
}

}  // namespace
}  // namespace base
