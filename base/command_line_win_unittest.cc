/*
 * Checks quoting and the process's argument vector against Windows itself: rendered command lines
 * go through base::SplitWindowsCommandLine(), and base::ProcessArgumentVector() is compared with
 * what the C runtime passed to main(). The portable tests use their own model of the splitting
 * instead.
 */
#include "base/command_line.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <windows.h>

#include <string>
#include <vector>

#include "base/process/process_command_line.h"
#include "base/process/process_command_line_win.h"
#include "common/utf_string_conversions.h"

namespace {

using Args = std::vector<std::u16string>;

CommandLineSwitches Parse(const Args& args) {
  std::vector<const char16_t*> pointers;
  for (const std::u16string& arg : args)
    pointers.push_back(arg.c_str());
  return CommandLineSwitches::ParseArguments(static_cast<int>(pointers.size()), pointers.data());
}

TEST(CommandLineWinTest, CommandLineTextSplitsBackToTheSameArguments) {
  const struct {
    Args args;
    const char* why;
  } cases[] = {
      {{u"C:\\Users\\me\\AppData\\Local\\Quarn\\key.exe", u"--do-not-launch-chrome",
        u"--install-quiet"},
       "the installer's command line"},
      {{u"C:\\Program Files\\Quarn\\updater.exe", u"--userDir=C:\\Users\\a b\\", u"two words"},
       "blanks in the program, a value and a positional; a value ending in a backslash"},
      {{u"p", u"say \"hi\"", u"--k=\"q\"", u"\"", u"\\\"", u"a\\\\\"b"},
       "double quotes alone, inside, escaped and after backslashes"},
      {{u"p", u"tail\\", u"tail\\\\", u"C:\\", u"\\\\server\\share\\", u"mid\\dle"},
       "trailing backslash runs and backslashes not before a quote"},
      {{u"p", u"--empty=", u"--flag", u"-X=", u"/Y"}, "switches with empty values"},
      {{u"p", u"--", u"--after=a b", u"-x"}, "after -- everything is quoted whole"},
      {{u"p", u"\u00E9t\u00E9", u"--d=C:\\\u4E2D\u6587 \u0414"}, "non-ASCII text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const CommandLineSwitches original = Parse(c.args);
    const std::u16string text = original.CommandLineText();
    SCOPED_TRACE(base::UTF16ToUTF8(text));
    // Exactly the entries that the instance holds, so the switches come back as rendered.
    EXPECT_EQ(base::SplitWindowsCommandLine(text), original.argv());
    // The list has been compared already, so this second parse checks that the split entries are
    // also recognised as the same switches with the same values.
    const CommandLineSwitches again = Parse(base::SplitWindowsCommandLine(text));
    EXPECT_EQ(again.switches(), original.switches());
  }
}

TEST(CommandLineWinTest, ProcessArgumentVectorIsWhatTheRuntimeGotToo) {
  // The sizes are asserted before the loop because it indexes args by __argc; with a shorter
  // vector it would read past the end.
  const Args args = base::ProcessArgumentVector();
  // The C runtime split the same command line for main(); the test's arguments are ASCII.
  ASSERT_EQ(args.size(), static_cast<size_t>(__argc));
  for (int i = 0; i < __argc; ++i)
    EXPECT_EQ(base::UTF16ToUTF8(args[static_cast<size_t>(i)]), __argv[i]) << i;
  const std::string program = base::UTF16ToUTF8(args[0]);
  EXPECT_NE(program.find("base_unittests"), std::string::npos) << program;
}

}  // namespace
