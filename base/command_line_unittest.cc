/*
 * Checks parsing, look-up, adding of switches, rendering and the process-wide instance. The parse
 * cases compare the switch map and the argument list separately, because a repeated switch is one
 * key in the map but several entries in the list. For the round trip, SplitLikeWindows() models
 * the Windows splitting in portable code, so a rendered text can be split, parsed again and
 * compared on every platform.
 */
#include "base/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/utf_string_conversions.h"

namespace {

using Args = std::vector<std::u16string>;
using Switches = CommandLineSwitches::SwitchMap;

CommandLineSwitches Parse(const Args& args) {
  // The pointers refer to the strings in args, which the caller keeps alive until ParseArguments()
  // has returned.
  std::vector<const char16_t*> pointers;
  for (const std::u16string& arg : args)
    pointers.push_back(arg.c_str());
  return CommandLineSwitches::ParseArguments(static_cast<int>(pointers.size()), pointers.data());
}

std::string Printable(const std::u16string& text) {
  return base::UTF16ToUTF8(text);
}

// The standard Windows splitting of a command line (CommandLineToArgvW): the program ends at
// its closing quote or the first blank; further arguments are separated by blanks and tabs,
// double quotes group, 2n backslashes before a quote give n and the quote groups, 2n+1 give
// n and a literal quote; other backslashes are literal.
Args SplitLikeWindows(const std::u16string& text) {
  Args args;
  size_t i = 0;
  const size_t n = text.size();
  std::u16string program;
  // In the program part a backslash has no special meaning and a quote cannot be escaped, so this
  // part needs its own loop, apart from the rules for the later arguments.
  if (n > 0 && text[0] == u'"') {
    for (i = 1; i < n && text[i] != u'"'; ++i)
      program.push_back(text[i]);
    if (i < n)
      ++i;
  } else {
    for (; i < n && text[i] != u' ' && text[i] != u'\t'; ++i)
      program.push_back(text[i]);
  }
  args.push_back(program);
  for (;;) {
    // Skipping a whole run of separators means that several blanks in a row do not produce empty
    // arguments.
    while (i < n && (text[i] == u' ' || text[i] == u'\t'))
      ++i;
    if (i >= n)
      break;
    std::u16string arg;
    bool quoted = false;
    // A blank or tab ends the argument only outside quotes; an argument whose closing quote is
    // absent runs to the end of the text.
    while (i < n && (quoted || (text[i] != u' ' && text[i] != u'\t'))) {
      if (text[i] == u'\\') {
        size_t end = i;
        while (end < n && text[end] == u'\\')
          ++end;
        const size_t count = end - i;
        if (end < n && text[end] == u'"') {
          arg.append(count / 2, u'\\');
          // With an odd count the quote is literal and is consumed here; with an even count it is
          // left for the next round, which toggles quoted. Three backslashes and a quote give one
          // backslash and a literal quote, while four give two backslashes and a grouping quote.
          if (count % 2) {
            arg.push_back(u'"');
            ++end;
          }
        } else {
          arg.append(count, u'\\');
        }
        i = end;
      } else if (text[i] == u'"') {
        // The quote is dropped and the argument goes on, so --k="a b" yields the single argument
        // --k=a b although the quotes begin in the middle.
        quoted = !quoted;
        ++i;
      } else {
        arg.push_back(text[i++]);
      }
    }
    args.push_back(arg);
  }
  return args;
}

// One row of the parse table: the input arguments, program first, with the switch map and the
// argument list they must produce. The two differ where names are lower-cased, switches repeat or
// positionals come before switches.
struct ParseCase {
  Args args;
  Switches switches;
  Args argv;  // expected argument list
  // Passed to SCOPED_TRACE, so a failure names the row it belongs to.
  const char* why;
};

const ParseCase kParseCases[] = {
    {{u"updater", u"--appKey=abc"},
     {{"appkey", u"abc"}},
     {u"updater", u"--appkey=abc"},
     "prefix --"},
    {{u"updater", u"-APPKEY=abc"},
     {{"appkey", u"abc"}},
     {u"updater", u"-appkey=abc"},
     "prefix -, name lower-cased"},
    {{u"updater", u"/appkey=abc"}, {{"appkey", u"abc"}}, {u"updater", u"/appkey=abc"}, "prefix /"},
    {{u"updater", u"--appKey", u"abc"},
     {{"appkey", u""}},
     {u"updater", u"--appkey", u"abc"},
     "blank instead of =: empty value, positional abc"},
    {{u"updater", u"--userDir=C:\\a=b"},
     {{"userdir", u"C:\\a=b"}},
     {u"updater", u"--userdir=C:\\a=b"},
     "split at the first = only"},
    {{u"updater", u"--v=1", u"--V=2"},
     {{"v", u"2"}},
     {u"updater", u"--v=1", u"--v=2"},
     "the last value wins"},
    {{u"updater", u"--", u"--versionCode=5"},
     {},
     {u"updater", u"--", u"--versionCode=5"},
     "-- ends switch parsing"},
    {{u"updater", u"pos", u"--a", u"--", u"-b", u"--"},
     {{"a", u""}},
     {u"updater", u"--a", u"pos", u"--", u"-b", u"--"},
     "switches before positionals in the argument list"},
    {{u"updater", u"/tmp"}, {{"tmp", u""}}, {u"updater", u"/tmp"}, "/tmp is a switch"},
    {{u"updater", u"-", u"/"}, {}, {u"updater", u"-", u"/"}, "a bare prefix is positional"},
    {{u"updater", u"---x=1"}, {{"-x", u"1"}}, {u"updater", u"---x=1"}, "--- keeps one -"},
    {{u"updater", u"--=v"}, {{"", u"v"}}, {u"updater", u"--=v"}, "empty name"},
    {{u"updater", u"--appKey=ab c   "},
     {{"appkey", u"ab c"}},
     {u"updater", u"--appkey=ab c"},
     "trailing blanks of a quoted value are trimmed"},
    {{u"\u3000 updater \t", u"\u2028--a=\u00E9\u00A0"},
     {{"a", u"\u00E9"}},
     {u"updater", u"--a=\u00E9"},
     "program and arguments trimmed of Unicode white space"},
    {{u"updater", u"  --  ", u"--x"}, {}, {u"updater", u"--", u"--x"}, "trimmed -- terminates"},
    {{u"updater", u"--appKey="},
     {{"appkey", u""}},
     {u"updater", u"--appkey"},
     "empty value after ="},
    {{}, {}, {u""}, "no arguments at all"},
};

TEST(CommandLineTest, ParseArguments) {
  for (const ParseCase& c : kParseCases) {
    SCOPED_TRACE(c.why);
    const CommandLineSwitches command_line = Parse(c.args);
    EXPECT_EQ(command_line.switches(), c.switches);
    EXPECT_EQ(command_line.argv(), c.argv);
    // Reading argv[0] works for the row without arguments too: a default instance already holds
    // one empty entry, and that row expects exactly this.
    EXPECT_EQ(command_line.program(), c.argv[0]);
  }
}

TEST(CommandLineTest, LookUp) {
  const CommandLineSwitches command_line =
      Parse({u"updater", u"--appKey=k", u"--versionCode=", u"--userDir"});
  EXPECT_TRUE(command_line.IsPresent("appkey"));
  // AddSwitchText() lower-cases names when it stores them, but IsPresent() does not change the
  // name it is asked for, so the spelling from the command line is not found.
  EXPECT_FALSE(command_line.IsPresent("appKey")) << "names match exactly";
  EXPECT_TRUE(command_line.IsPresent("versioncode"));
  EXPECT_TRUE(command_line.IsPresent("userdir"));
  EXPECT_FALSE(command_line.IsPresent("v"));
  EXPECT_EQ(command_line.SwitchValue("appkey"), u"k");
  // "--versionCode=" is present with an empty value and "missing" is absent; SwitchValue() gives
  // the same empty text for both, and only IsPresent() tells them apart.
  EXPECT_EQ(command_line.SwitchValue("versioncode"), u"");
  EXPECT_EQ(command_line.SwitchValue("missing"), u"");
}

TEST(CommandLineTest, ArgumentsEndAtTheirFirstNul) {
  // The arrays hold the characters behind the NUL as well, but only pointers are handed over, so
  // the parser has to stop at the first NUL.
  const char16_t program[] = u"upd\0ater";
  const char16_t arg[] = u"--a=x\0y";
  const char16_t* argv[] = {program, arg, nullptr};
  const CommandLineSwitches command_line = CommandLineSwitches::ParseArguments(3, argv);
  EXPECT_EQ(command_line.program(), u"upd");
  EXPECT_EQ(command_line.SwitchValue("a"), u"x");
  // The null third entry is counted by argc and therefore appears as an empty positional; it does
  // not end the list.
  EXPECT_EQ(command_line.argv(), (Args{u"upd", u"--a=x", u""}));
}

TEST(CommandLineTest, AddSwitch) {
  CommandLineSwitches command_line = CommandLineSwitches::FromProgram(u"  /opt/app  ");
  command_line.AddSwitch("Do-Not-Launch-Chrome");
  command_line.AddSwitch("--level", u"1");
  // "--level" and "level" reach the same key, since the prefix is removed before the name is
  // stored. The map keeps 2, while the argument list shows both entries with their prefix.
  command_line.AddSwitch("level", u"2");
  EXPECT_EQ(command_line.program(), u"/opt/app");
  EXPECT_EQ(command_line.switches(), (Switches{{"do-not-launch-chrome", u""}, {"level", u"2"}}));
  EXPECT_EQ(command_line.argv(),
            (Args{u"/opt/app", u"--do-not-launch-chrome", u"--level=1", u"--level=2"}));

  // Here a positional exists before the switch is added, which is the case where appending at the
  // end would give the wrong order.
  CommandLineSwitches parsed = Parse({u"p", u"pos"});
  parsed.AddSwitch("x");
  EXPECT_EQ(parsed.argv(), (Args{u"p", u"--x", u"pos"})) << "switches go before positionals";
}

TEST(CommandLineTest, CommandLineText) {
  // Each row holds a finished instance. The lambdas are called on the spot because AddSwitch()
  // returns nothing and cannot be chained inside an initialiser.
  const struct {
    CommandLineSwitches command_line;
    std::u16string text;
    const char* why;
  } cases[] = {
      {[] {
         auto c = CommandLineSwitches::FromProgram(u"C:\\Users\\me\\AppData\\key.exe");
         c.AddSwitch("do-not-launch-chrome");
         c.AddSwitch("install-quiet");
         return c;
       }(),
       u"\"C:\\Users\\me\\AppData\\key.exe\" --do-not-launch-chrome --install-quiet",
       "installer: a path with backslashes is quoted"},
      {[] {
         auto c = CommandLineSwitches::FromProgram(u"/tmp/user data/key.exe");
         c.AddSwitch("do-not-launch-chrome");
         c.AddSwitch("install-quiet");
         return c;
       }(),
       u"\"/tmp/user data/key.exe\" --do-not-launch-chrome --install-quiet",
       "POSIX installer path with a blank"},
      {CommandLineSwitches::FromProgram(u"/usr/bin/app"), u"/usr/bin/app", "nothing to quote"},
      {Parse({u"p", u"a\"b"}), u"p \"a\\\"b\"", "double quote escaped"},
      {Parse({u"p", u"a\\b"}), u"p \"a\\b\"", "backslash inside is copied"},
      {Parse({u"p", u"a\\"}), u"p \"a\\\\\"", "final backslashes doubled"},
      {Parse({u"p", u"a\\\\\"b"}), u"p \"a\\\\\\\\\\\"b\"",
       "backslashes before a quote doubled, then the escaped quote"},
      {Parse({u"p", u"a\tb"}), u"p a\tb", "a tab is not a blank"},
      {Parse({u"p", u"--k=a b", u"--e="}), u"p --k=\"a b\" --e",
       "value quoted apart from the switch text; empty value without ="},
      {Parse({u"p", u"--", u"--x=a b"}), u"p -- \"--x=a b\"",
       "after -- a switch-like entry is quoted whole"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // Both sides are converted to UTF-8 so that a mismatch prints as readable text.
    EXPECT_EQ(Printable(c.command_line.CommandLineText()), Printable(c.text));
  }
}

TEST(CommandLineTest, CommandLineTextRoundTrips) {
  // The rows combine what quoting can get wrong: blanks in the program and in values, values that
  // end in a backslash, quotes after backslashes, a switch-like text after "--" and non-ASCII
  // characters.
  const Args cases[] = {
      {u"C:\\Program Files\\Quarn\\updater.exe", u"--appKey=my key", u"--userDir=C:\\x y\\",
       u"positional \"quoted\"", u"--", u"--after=\\\"", u"tail\\\\"},
      {u"/opt/quarn/updater", u"--userDir=/home/a b/", u"-x=\\\\server\\share", u"\\"},
      {u"updater", u"--a=\"", u"--b=\\\"\\", u"c d", u"\u00E9\u4E2D"},
  };
  for (const Args& args : cases) {
    const CommandLineSwitches original = Parse(args);
    const std::u16string text = original.CommandLineText();
    SCOPED_TRACE(Printable(text));
    // The rendered text already has lower-cased names and switches in front, so a second parse
    // must change nothing. That is why the whole argument list can be compared with the first one,
    // not just the switch map.
    const CommandLineSwitches again = Parse(SplitLikeWindows(text));
    EXPECT_EQ(again.program(), original.program());
    EXPECT_EQ(again.switches(), original.switches());
    EXPECT_EQ(again.argv(), original.argv());
  }
}

TEST(CommandLineTest, ProcessCommandLineIsMadeOnce) {
  // Other tests of this binary may have made it already when all run in one process.
  if (!ProcessCommandLine()) {
    EXPECT_TRUE(InitProcessCommandLine());
  }
  const CommandLineSwitches* first = ProcessCommandLine();
  ASSERT_NE(first, nullptr);
  // With an instance in place, another call must return false and leave the pointer as it was,
  // because callers may have kept it.
  EXPECT_FALSE(InitProcessCommandLine());
  EXPECT_EQ(ProcessCommandLine(), first);
  const std::string program = Printable(first->program());
  // The name of the test binary is part of the expectation, so renaming that binary means changing
  // this text.
  EXPECT_NE(program.find("base_unittests"), std::string::npos) << program;
}

}  // namespace
