#include "common/LowerCase.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ToLowerCopyTest, OnlyAsciiLettersChange) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const Case kCases[] = {
      {"ABCdef09+/=", "abcdef09+/="},
      {"", ""},
      {"AZ@[`{az", "az@[`{az"},                    // the neighbours of A-Z stay
      {"\xc3\x89T\xc3\x89", "\xc3\x89t\xc3\x89"},  // UTF-8 bytes of an accented letter stay
      {std::string("A\0B", 3), std::string("a\0b", 3)},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(ToLowerCopy(c.input), c.expected) << c.input;
}

TEST(ToLowerCopyTest, BothWidthsChangeOnlyAToZ) {
  EXPECT_EQ(ToLowerCopy("AppKey-Z@[`{"), "appkey-z@[`{");
  EXPECT_EQ(ToLowerCopy(u"USERDir\u00C9"), u"userdir\u00C9");
}

}  // namespace
