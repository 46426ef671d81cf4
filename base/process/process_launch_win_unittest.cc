#include "base/process/process_launch_win.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "base/process/process_command_line_win.h"
#include "base/process/process_launch.h"
#include "common/utf_string_conversions.h"

namespace base {
namespace {

using Args = std::vector<std::u16string>;
using Outcome = LaunchResult::Outcome;

std::string SystemDirectory() {
  wchar_t buffer[MAX_PATH];
  const UINT length = GetSystemDirectoryW(buffer, MAX_PATH);
  if (length == 0 || length >= MAX_PATH)
    return std::string();
  return UTF16ToUTF8(std::u16string(reinterpret_cast<const char16_t*>(buffer), length));
}

TEST(ProcessLaunchWinTest, RenderedCommandLineGivesBackEveryArgument) {
  const struct {
    Args argv;
    const char* why;
  } cases[] = {
      {{u"C:\\Program Files\\app.exe", u"a b", u"\ttab", u"x\ty"}, "blanks and tabs"},
      {{u"p.exe", u"", u"--e=", u""}, "empty arguments are kept"},
      {{u"p.exe", u"\"", u"a\"b", u"\\\"", u"\"\""}, "double quotes"},
      {{u"p.exe", u"end\\", u"end\\\\", u"\\", u"a\\\\b", u"a\\ \\"}, "backslashes"},
      {{u"C:\\dir\\p.exe", u"\u00E9\u4E2D", u"--k=v w"}, "non-ASCII, switch-like text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const std::u16string text = RenderWindowsCommandLine(c.argv);
    SCOPED_TRACE(UTF16ToUTF8(text));
    EXPECT_EQ(SplitWindowsCommandLine(text), c.argv);
  }
  // The installer's line is the text the updater logs (CommandLineText).
  EXPECT_EQ(RenderWindowsCommandLine(
                {u"C:\\Users\\me\\key.exe", u"--do-not-launch-chrome", u"--install-quiet"}),
            u"\"C:\\Users\\me\\key.exe\" --do-not-launch-chrome --install-quiet");
}

TEST(ProcessLaunchWinTest, ReportsTheExitCodeOrWhyItDidNotStart) {
  const std::string system = SystemDirectory();
  ASSERT_FALSE(system.empty());
  const std::string cmd = system + "\\cmd.exe";
  const struct {
    std::vector<std::string> argv;
    Outcome outcome;
    int exit_code;
    const char* error;  // start of the reason
    const char* why;
  } cases[] = {
      {{cmd, "/c", "exit 7"}, Outcome::kExited, 7, "", "a chosen code"},
      {{cmd, "/c", "exit", "50"}, Outcome::kExited, 50, "", "the diff-patch code, split arguments"},
      {{cmd, "/c", "exit 0"}, Outcome::kExited, 0, "", "success"},
      {{system + "\\no_such_program.exe"},
       Outcome::kNotStarted,
       0,
       "CreateProcessW failed, error 2",
       "missing program"},
      // The program is taken as given: no search path and no ".exe" added.
      {{"cmd"}, Outcome::kNotStarted, 0, "CreateProcessW failed", "bare name"},
      {{}, Outcome::kNotStarted, 0, "no program given", "nothing to start"},
      {{"C:\\a\"b.exe"}, Outcome::kNotStarted, 0, "the program path holds", "quote in program"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const LaunchResult result = LaunchProcessAndWait(c.argv);
    EXPECT_EQ(result.outcome, c.outcome) << result.error;
    EXPECT_EQ(result.exit_code, c.exit_code);
    EXPECT_EQ(result.error.rfind(c.error, 0), 0u) << result.error;
  }
}

}  // namespace
}  // namespace base
