#ifndef BASE_COMMAND_LINE_H_
#define BASE_COMMAND_LINE_H_

// Switches of a command line. Every argument is first trimmed of white space (the 25
// characters of base/string_util.h). An argument is a switch when it starts with "--", "-"
// or "/" (tried in that order) and is longer than that prefix; its name is what follows the
// prefix up to the first "=", lower-cased (A to Z), and its value is everything after that
// "=" (empty without one). If a switch is given more than once, only the last value is used.
// An argument "--" ends switch parsing: it and everything after it are positional.

#include <map>
#include <string>
#include <vector>

class CommandLineSwitches {
 public:
  using SwitchMap = std::map<std::string, std::u16string>;

  // Parses an argument vector as handed to the entry point (argv[0] is the program). Each
  // argument ends at its first NUL; a null entry counts as empty.
  static CommandLineSwitches ParseArguments(int argc, const char16_t* const* argv);
  // Creates an instance that holds only `program` (trimmed of white space).
  static CommandLineSwitches FromProgram(const std::u16string& program);

  // Names are matched exactly: pass them in lower case.
  bool IsPresent(const std::string& name) const;
  // Empty when absent.
  std::u16string SwitchValue(const std::string& name) const;

  // Adds a switch as the parser would: name lower-cased, a later value replaces an earlier.
  // A name without a prefix of its own is written with "--".
  void AddSwitch(const std::string& name);
  void AddSwitch(const std::string& name, const std::u16string& value);

  // The instance rendered as one command line: the program, then each further argument
  // after one blank. Switches (until an argument "--") are written as their text and, when
  // the value is not empty, "=" and the quoted value; everything else is quoted. Quoting
  // leaves a text without blank, backslash and double quote as it is, and otherwise wraps
  // it in double quotes so that the standard Windows splitting gives it back. The same text
  // on every platform.
  std::u16string CommandLineText() const;

  const std::u16string& program() const { return program_; }
  const SwitchMap& switches() const { return switches_; }
  // The program, then every switch in the order added, then the positional arguments.
  const std::vector<std::u16string>& argv() const { return argv_; }

 private:
  void AppendArgument(const std::u16string& trimmed_arg, bool* parse_switches);
  // `switch_text` holds its prefix (or none) and the name, not the value.
  void AddSwitchText(const std::u16string& switch_text, const std::u16string& value);

  std::u16string program_;
  SwitchMap switches_;
  std::vector<std::u16string> argv_{std::u16string()};
  size_t begin_args_ = 1;  // index in argv_ of the first positional argument
};

// One argument quoted as CommandLineText() quotes it: a text without blank, backslash and
// double quote is returned as it is; any other is wrapped in double quotes, inside which a
// double quote is escaped with a backslash and a run of backslashes is doubled when a double
// quote follows it or it ends the text, so that CommandLineToArgvW gives the text back.
// Beware: an empty text stays empty and a tab is not quoted, so both are lost or split by
// that splitting; callers that must keep every argument handle those two themselves.
std::u16string QuoteCommandLineArgument(const std::u16string& arg);

// The process-wide instance, built once from the process's own command line. Returns true
// on the first call only; later calls change nothing. Call it on the main thread before
// other threads start.
bool InitProcessCommandLine();
// Null before InitProcessCommandLine().
const CommandLineSwitches* ProcessCommandLine();

#endif  // BASE_COMMAND_LINE_H_
