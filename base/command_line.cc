/*
 * Parses an argument vector into a switch map and a normalised argument list, and renders that
 * list back as one command line. ParseArguments() and both AddSwitch() overloads end in
 * AddSwitchText(), so parsed and added switches follow the same naming rules. In argv_ the
 * switches stand before begin_args_ and the positionals from there on. InitProcessCommandLine()
 * builds a shared instance under a lock, and ProcessCommandLine() reads it without one.
 */
#include "base/command_line.h"

#include <atomic>
#include <mutex>
#include <string_view>

#include "base/process/process_command_line.h"
#include "base/strings/string_util.h"
#include "common/LowerCase.h"

namespace {

// The first match wins, so "--" must stand before "-": otherwise "--a" would be read as the prefix
// "-" and the name "-a".
constexpr std::u16string_view kSwitchPrefixes[] = {u"--", u"-", u"/"};
constexpr std::u16string_view kSwitchTerminator = u"--";

size_t SwitchPrefixLength(std::u16string_view text) {
  for (std::u16string_view prefix : kSwitchPrefixes) {
    if (text.substr(0, prefix.size()) == prefix)
      return prefix.size();
  }
  return 0;
}

// Splits `arg` into its switch text (prefix and name) and value; false when it is no switch.
bool IsSwitch(std::u16string_view arg, std::u16string* switch_text, std::u16string* value) {
  const size_t prefix = SwitchPrefixLength(arg);
  // A bare "-" or "/" has no name and stays positional, while "--=v" passes and gets the empty
  // name.
  if (prefix == 0 || prefix == arg.size())
    return false;
  const size_t equals = arg.find(u'=');
  *switch_text = std::u16string(arg.substr(0, equals));
  *value = equals == std::u16string_view::npos ? std::u16string()
                                               : std::u16string(arg.substr(equals + 1));
  return true;
}

// Keeps the low 8 bits of every UTF-16 unit. Switch names are ASCII in practice; other
// characters map to one byte each, as the switch table keys have always been made.
std::string Narrow(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char16_t c : text)
    out.push_back(static_cast<char>(c & 0xFF));
  return out;
}

std::u16string Widen(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (char c : text)
    out.push_back(static_cast<unsigned char>(c));
  return out;
}

// A null pointer is turned into an empty text here, since constructing a std::u16string from null
// is undefined.
std::u16string CutAtNul(const char16_t* text) {
  return text ? std::u16string(text) : std::u16string();
}

}  // namespace

// Quotes `arg` for the standard Windows splitting (CommandLineToArgvW): 2n backslashes
// before a double quote give n backslashes, 2n+1 give n and a literal double quote.
std::u16string QuoteCommandLineArgument(const std::u16string& arg) {
  if (arg.find_first_of(u" \\\"") == std::u16string::npos)
    return arg;
  std::u16string out;
  out.push_back(u'"');
  for (size_t i = 0; i < arg.size(); ++i) {
    if (arg[i] == u'\\') {
      // The whole run is measured first, because what follows it decides its length in the output:
      // a\"b becomes a\\\"b, two backslashes for the run and a third that escapes the quote.
      size_t end = i + 1;
      while (end < arg.size() && arg[end] == u'\\')
        ++end;
      size_t count = end - i;
      // The run escapes the following quote, or our own closing quote at the end.
      if (end == arg.size() || arg[end] == u'"')
        count *= 2;
      out.append(count, u'\\');
      // The loop's ++i then lands on the first character after the run, so a quote there still
      // gets its own escape.
      i = end - 1;
    } else if (arg[i] == u'"') {
      out.append(u"\\\"");
    } else {
      out.push_back(arg[i]);
    }
  }
  out.push_back(u'"');
  return out;
}

CommandLineSwitches CommandLineSwitches::ParseArguments(int argc, const char16_t* const* argv) {
  CommandLineSwitches result;
  if (argc <= 0 || !argv)
    return result;
  result.program_ = base::TrimWhitespace(CutAtNul(argv[0]));
  result.argv_[0] = result.program_;
  bool parse_switches = true;
  for (int i = 1; i < argc; ++i)
    result.AppendArgument(base::TrimWhitespace(CutAtNul(argv[i])), &parse_switches);
  return result;
}

CommandLineSwitches CommandLineSwitches::FromProgram(const std::u16string& program) {
  CommandLineSwitches result;
  result.program_ = base::TrimWhitespace(CutAtNul(program.c_str()));
  result.argv_[0] = result.program_;
  return result;
}

void CommandLineSwitches::AppendArgument(const std::u16string& arg, bool* parse_switches) {
  std::u16string switch_text;
  std::u16string value;
  // The terminator itself falls through to push_back() and stays in argv_, so that
  // CommandLineText() can stop treating entries as switches at the same place.
  if (arg == kSwitchTerminator) {
    *parse_switches = false;
  } else if (*parse_switches && IsSwitch(arg, &switch_text, &value)) {
    AddSwitchText(switch_text, value);
    return;
  }
  argv_.push_back(arg);
}

void CommandLineSwitches::AddSwitchText(const std::u16string& switch_text,
                                        const std::u16string& value) {
  const std::string lowered = ToLowerCopy(Narrow(switch_text));
  std::u16string entry = Widen(lowered);
  const size_t prefix = SwitchPrefixLength(entry);
  // A repeated switch replaces its value here but still adds an entry to argv_: after --v=1 and
  // --V=2 the map holds only 2, the list both.
  switches_[lowered.substr(prefix)] = value;
  if (prefix == 0)
    entry.insert(0, kSwitchPrefixes[0]);
  if (!value.empty()) {
    entry.push_back(u'=');
    entry.append(value);
  }
  // Inserting at begin_args_ and then advancing it keeps switches ahead of the positionals,
  // including a "--" that would end switch parsing before them. Adding x to {p, pos} gives {p,
  // --x, pos} and moves begin_args_ from 1 to 2.
  argv_.insert(argv_.begin() + static_cast<std::ptrdiff_t>(begin_args_++), entry);
}

bool CommandLineSwitches::IsPresent(const std::string& name) const {
  return switches_.count(name) != 0;
}

std::u16string CommandLineSwitches::SwitchValue(const std::string& name) const {
  const auto it = switches_.find(name);
  return it == switches_.end() ? std::u16string() : it->second;
}

void CommandLineSwitches::AddSwitch(const std::string& name) {
  AddSwitchText(Widen(name), std::u16string());
}

void CommandLineSwitches::AddSwitch(const std::string& name, const std::u16string& value) {
  AddSwitchText(Widen(name), value);
}

std::u16string CommandLineSwitches::CommandLineText() const {
  std::u16string text = QuoteCommandLineArgument(program_);
  bool parse_switches = true;
  for (size_t i = 1; i < argv_.size(); ++i) {
    const std::u16string& arg = argv_[i];
    if (arg == kSwitchTerminator)
      parse_switches = false;
    text.push_back(u' ');
    std::u16string switch_text;
    std::u16string value;
    if (parse_switches && IsSwitch(arg, &switch_text, &value)) {
      text.append(switch_text);
      if (!value.empty()) {
        text.push_back(u'=');
        // Only the value is quoted, so the value "a b" of --k is written as --k="a b", which
        // splits back into one argument.
        text.append(QuoteCommandLineArgument(value));
      }
    } else {
      text.append(QuoteCommandLineArgument(arg));
    }
  }
  return text;
}

namespace {

std::mutex g_process_command_line_lock;
// Written once under the lock, never freed: it lives until the process ends.
std::atomic<const CommandLineSwitches*> g_process_command_line{nullptr};

}  // namespace

bool InitProcessCommandLine() {
  std::lock_guard<std::mutex> guard(g_process_command_line_lock);
  if (g_process_command_line.load())
    return false;
  const std::vector<std::u16string> args = base::ProcessArgumentVector();
  // These pointers borrow from args, which must outlive the parse; the instance keeps its own
  // copies of the texts.
  std::vector<const char16_t*> pointers;
  for (const std::u16string& arg : args)
    pointers.push_back(arg.c_str());
  auto* instance = new CommandLineSwitches(
      CommandLineSwitches::ParseArguments(static_cast<int>(pointers.size()), pointers.data()));
  // Stored only after parsing has finished, so a reader without the lock sees either null or a
  // complete instance.
  g_process_command_line.store(instance);
  return true;
}

const CommandLineSwitches* ProcessCommandLine() {
  return g_process_command_line.load();
}
