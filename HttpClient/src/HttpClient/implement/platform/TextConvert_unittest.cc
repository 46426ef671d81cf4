/*
 * Checks that the UTF-8 and UTF-16 conversions are exact on valid text and refuse malformed text.
 * One table of valid pairs runs in both directions; malformed UTF-8 and unpaired surrogates have
 * tables of their own. Outputs that start as "previous" show that success replaces the old text
 * and failure keeps it.
 */
#include "HttpClient/implement/platform/TextConvert.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// `utf8` is a plain C string, so an entry cannot carry text past a NUL; InputEndsAtFirstNul covers
// that.
struct UnicodeCase {
  const char* utf8;
  std::u16string utf16;
};

// Each pair must hold both ways, so only the shortest UTF-8 form of a character belongs here. For
// U+1D11E, 0x1D11E - 0x10000 = 0xD11E; its upper ten bits give 0xD834, its lower ten 0xDD1E.
const UnicodeCase kValidCases[] = {
    {"", u""},
    {"plain ascii", u"plain ascii"},
    {"\xc2\x80", u"\u0080"},                            // smallest two-byte form
    {"\xc3\xa9t\xc3\xa9", u"\u00e9t\u00e9"},            // été
    {"\xdf\xbf", u"\u07ff"},                            // largest two-byte form
    {"\xe0\xa0\x80", u"\u0800"},                        // smallest three-byte form
    {"\xe2\x82\xac", u"\u20ac"},                        // euro sign
    {"\xed\x9f\xbf", u"\ud7ff"},                        // just below the surrogates
    {"\xee\x80\x80", u"\ue000"},                        // just above them
    {"\xef\xbf\xbf", u"\uffff"},                        // largest three-byte form
    {"\xf0\x90\x80\x80", u"\U00010000"},                // smallest four-byte form, a pair
    {"\xf0\x9d\x84\x9e", u"\U0001d11e"},                // musical G clef
    {"\xf4\x8f\xbf\xbf", u"\U0010ffff"},                // largest code point
    {"\xe4\xb8\xad\xe6\x96\x87/a", u"\u4e2d\u6587/a"},  // a path
};

class UnicodeConversionTest : public testing::TestWithParam<UnicodeCase> {};

TEST_P(UnicodeConversionTest, Utf8ToWide) {
  std::u16string wide = u"previous";
  ASSERT_TRUE(Utf8ToWide(GetParam().utf8, wide));
  EXPECT_EQ(wide, GetParam().utf16);
}

TEST_P(UnicodeConversionTest, WideToUtf8) {
  std::string utf8 = "previous";
  ASSERT_TRUE(WideToUtf8(GetParam().utf16, utf8));
  EXPECT_EQ(utf8, GetParam().utf8);
}

INSTANTIATE_TEST_SUITE_P(Valid, UnicodeConversionTest, testing::ValuesIn(kValidCases));

TEST(TextConvertTest, InputEndsAtFirstNul) {
  std::u16string wide;
  // The explicit length keeps the NUL and the tail in the string; built from the bare literal, it
  // would already end at "ab" and prove nothing.
  ASSERT_TRUE(Utf8ToWide(std::string("ab\0cd", 5), wide));
  EXPECT_EQ(wide, u"ab");
  std::string utf8;
  ASSERT_TRUE(WideToUtf8(std::u16string(u"ab\0cd", 5), utf8));
  EXPECT_EQ(utf8, "ab");
  // Malformed bytes after the NUL are not part of the text.
  ASSERT_TRUE(Utf8ToWide(std::string("ok\0\xff", 4), wide));
  EXPECT_EQ(wide, u"ok");
}

struct MalformedUtf8 {
  const char* bytes;
  const char* reason;
};

// Overlong forms decode to a real character by bit arithmetic alone: C0 AF carries 00000 and
// 101111, which is 0x2F, "/". The literal "\xc3" "A" is split because A would otherwise be read as
// another hex digit.
const MalformedUtf8 kMalformedUtf8[] = {
    {"\x80", "continuation byte without a lead"},
    {"a\xbf", "continuation byte after ASCII"},
    {"\xc3", "lead byte at the end"},
    {"\xc3"
     "A",
     "lead byte followed by ASCII"},
    {"\xe2\x82", "three-byte form cut short"},
    {"\xf0\x9d\x84", "four-byte form cut short"},
    {"\xc0\xaf", "overlong \"/\" in two bytes"},
    {"\xc1\xbf", "overlong in two bytes"},
    {"\xe0\x80\xaf", "overlong \"/\" in three bytes"},
    {"\xe0\x9f\xbf", "overlong U+07FF in three bytes"},
    {"\xf0\x80\x80\xaf", "overlong \"/\" in four bytes"},
    {"\xf0\x8f\xbf\xbf", "overlong U+FFFF in four bytes"},
    {"\xed\xa0\x80", "high surrogate encoded"},
    {"\xed\xbf\xbf", "low surrogate encoded"},
    {"\xed\xa0\xbd\xed\xb8\x80", "surrogate pair encoded as two three-byte forms"},
    {"\xf4\x90\x80\x80", "above U+10FFFF"},
    {"\xf5\x80\x80\x80", "lead byte above F4"},
    {"\xf8\x88\x80\x80\x80", "five-byte form"},
    {"\xfe", "FE never appears"},
    {"\xff", "FF never appears"},
    {"good\xe2\x82\xacthen\x80", "valid text before the fault"},
};

class MalformedUtf8Test : public testing::TestWithParam<MalformedUtf8> {};

TEST_P(MalformedUtf8Test, FailsAndLeavesOutput) {
  std::u16string wide = u"previous";
  EXPECT_FALSE(Utf8ToWide(GetParam().bytes, wide)) << GetParam().reason;
  // Matters most for the entry with valid text first: a converter that wrote as it went would
  // leave "good" here.
  EXPECT_EQ(wide, u"previous");
}

INSTANTIATE_TEST_SUITE_P(Refused, MalformedUtf8Test, testing::ValuesIn(kMalformedUtf8));

TEST(TextConvertTest, UnpairedSurrogatesAreRefused) {
  struct Case {
    std::u16string text;
    const char* reason;
  };
  const Case kCases[] = {
      {u"a\xd800", "high surrogate at the end"},
      {u"\xd800z", "high surrogate before a non-surrogate"},
      {u"\xd800\xd800\xdc00", "two high surrogates"},
      {u"\xdc00", "low surrogate alone"},
      {u"\xdc00\xd800", "pair in reverse order"},
  };
  for (const Case& c : kCases) {
    // Set anew in each round, so one case cannot affect the next.
    std::string utf8 = "previous";
    EXPECT_FALSE(WideToUtf8(c.text, utf8)) << c.reason;
    EXPECT_EQ(utf8, "previous") << c.reason;
  }
}

}  // namespace
