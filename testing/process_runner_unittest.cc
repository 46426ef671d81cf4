#include "testing/process_runner.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace quarn::test {
namespace {

struct QuoteCase {
  std::vector<std::string> argv;
  const char* line;  // what CommandLineToArgvW splits back into argv
};

// The Windows build checks the same rules against CommandLineToArgvW itself.
TEST(QuoteCommandLineTest, QuotesOnlyWhereTheSplitterNeedsIt) {
  const QuoteCase cases[] = {
      {{"p.exe", "plain", "a\\b"}, R"(p.exe plain a\b)"},
      // Blanks, tabs and empty arguments need quotes.
      {{"p.exe", "two words", "", "t\tb"}, "p.exe \"two words\" \"\" \"t\tb\""},
      // A quote is escaped, and so are the backslashes right before it.
      {{"p.exe", R"(say "hi")", R"(a\"b)"}, R"(p.exe "say \"hi\"" "a\\\"b")"},
      // Backslashes before the closing quote are doubled; elsewhere they stay single.
      {{"p.exe", R"(dir with blank\)", R"(\\server\share\)"},
       R"(p.exe "dir with blank\\" \\server\share\)"},
      // The program name: quoted when it holds a blank, its backslashes always literal.
      {{R"(C:\Program Files\p.exe)", "x"}, R"("C:\Program Files\p.exe" x)"},
      // UTF-8 passes through as it is.
      {{"p.exe", "\xC3\xBC\xE2\x9C\x93"}, "p.exe \xC3\xBC\xE2\x9C\x93"},
  };
  for (const QuoteCase& test_case : cases)
    EXPECT_EQ(QuoteCommandLine(test_case.argv), test_case.line) << test_case.line;
}

}  // namespace
}  // namespace quarn::test
