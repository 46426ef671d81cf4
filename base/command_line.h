#ifndef BASE_COMMAND_LINE_H_
#define BASE_COMMAND_LINE_H_

// Switches of a command line. Arguments starting with "--", "-" or "/" are switches; the
// name is lower-cased (A to Z) and the value follows the first "=". If a switch is given
// more than once, only the last value is used. An argument "--" ends switch parsing.

#include <map>
#include <string>
#include <vector>

class CommandLineSwitches {
 public:
  using SwitchMap = std::map<std::string, std::u16string>;

  // Parses an argument vector as handed to the entry point (argv[0] is the program).
  static CommandLineSwitches ParseArguments(int argc, const char16_t* const* argv);
  // Creates an instance that holds only `program` (trimmed of white space).
  static CommandLineSwitches FromProgram(const std::u16string& program);

  // Names are matched exactly: pass them in lower case.
  bool IsPresent(const std::string& name) const;
  // Empty when absent.
  std::u16string SwitchValue(const std::string& name) const;

  // Adds a switch as the parser would: name lower-cased, a later value replaces an earlier.
  void AddSwitch(const std::string& name);
  void AddSwitch(const std::string& name, const std::u16string& value);

  // The instance rendered as one command line; arguments that hold a blank, a backslash or
  // a double quote are quoted so that the standard Windows splitting gives them back.
  std::u16string CommandLineText() const;

  const std::u16string& program() const { return program_; }
  const SwitchMap& switches() const { return switches_; }
  const std::vector<std::u16string>& argv() const { return argv_; }

 private:
  std::u16string program_;
  SwitchMap switches_;
  std::vector<std::u16string> argv_;
};

// The process-wide instance, built once from the process's own command line. Returns true
// on the first call only; later calls change nothing.
bool InitProcessCommandLine();
// Null before InitProcessCommandLine().
const CommandLineSwitches* ProcessCommandLine();

#endif  // BASE_COMMAND_LINE_H_
