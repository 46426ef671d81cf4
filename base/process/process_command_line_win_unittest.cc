#include "base/process/process_command_line_win.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/utf_string_conversions.h"

namespace base {
namespace {

using Args = std::vector<std::u16string>;

// Known texts and their arguments by the documented rules, so that the tests which use this
// split as the reference for the updater's own quoting rest on something checked.
TEST(ProcessCommandLineWinTest, SplitsByTheSystemRules) {
  const struct {
    std::u16string text;
    Args args;
    const char* why;
  } cases[] = {
      {u"p a b", {u"p", u"a", u"b"}, "blanks separate"},
      {u"p \t a\t\tb  ", {u"p", u"a", u"b"}, "runs of blanks and tabs separate"},
      {uR"("C:\Program Files\q.exe" --k=v)",
       {uR"(C:\Program Files\q.exe)", u"--k=v"},
       "a quoted program"},
      {uR"("C:\dir\" x)", {uR"(C:\dir\)", u"x"}, "the program ends at its closing quote"},
      {uR"(p "a b" c\"d)", {u"p", u"a b", uR"(c"d)"}, "quotes group; an escaped quote is kept"},
      {uR"(p a\b a\\"b c" d\\\"e)",
       {u"p", uR"(a\b)", uR"(a\b c)", uR"(d\"e)"},
       "backslashes: literal, 2n before a quote, 2n+1 before a quote"},
      {uR"(p "" x)", {u"p", u"", u"x"}, "an empty quoted argument"},
      {u"p \u00E9\u4E2D", {u"p", u"\u00E9\u4E2D"}, "non-ASCII text"},
      {u"", {}, "an empty text gives no arguments"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    SCOPED_TRACE(UTF16ToUTF8(c.text));
    EXPECT_EQ(SplitWindowsCommandLine(c.text), c.args);
  }
}

}  // namespace
}  // namespace base
