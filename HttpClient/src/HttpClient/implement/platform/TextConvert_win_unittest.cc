#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "HttpClient/implement/platform/TextConvert.h"

namespace {

// The ANSI code page of the system (CP_ACP): Windows-1252 on Western systems and in Wine's
// default prefix, or UTF-8 where the system chose it.
TEST(TextConvertWinTest, AnsiIsTheSystemCodePage) {
  struct Case {
    std::string ansi;
    std::u16string wide;
    std::string utf8;
  };
  std::vector<Case> cases = {
      {"plain ASCII", u"plain ASCII", "plain ASCII"},
      {"", u"", ""},
      {std::string("cut\0here", 8), u"cut", "cut"},
  };
  const UINT code_page = GetACP();
  if (code_page == 1252) {
    cases.push_back({"caf\xE9 \x80", u"caf\u00E9 \u20AC", "caf\xC3\xA9 \xE2\x82\xAC"});
    cases.push_back({"\x93q\x94", u"\u201Cq\u201D", "\xE2\x80\x9Cq\xE2\x80\x9D"});
  } else if (code_page == CP_UTF8) {
    cases.push_back({"caf\xC3\xA9", u"caf\u00E9", "caf\xC3\xA9"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    std::u16string wide = u"old";
    EXPECT_TRUE(AnsiToWide(c.ansi, wide));
    EXPECT_EQ(wide, c.wide);
    std::string utf8 = "old";
    EXPECT_TRUE(AnsiToUtf8(c.ansi, utf8));
    EXPECT_EQ(utf8, c.utf8);
  }
  if (code_page != 1252 && code_page != CP_UTF8)
    GTEST_SKIP() << "no non-ASCII cases for code page " << code_page;
}

}  // namespace
