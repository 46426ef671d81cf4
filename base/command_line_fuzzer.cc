// Parses any argument vector (the input split at zero bytes, each piece read as UTF-8) and
// renders it again: switch names come out lower-cased and can be looked up, and the
// rendering never fails. ("-=x" is a switch with the empty name.)

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/command_line.h"
#include "common/utf_string_conversions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::u16string> args;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  while (true) {
    const size_t end = rest.find('\0');
    args.push_back(base::UTF8ToUTF16(rest.substr(0, end)));
    if (end == std::string_view::npos)
      break;
    rest.remove_prefix(end + 1);
  }
  std::vector<const char16_t*> argv;
  for (const std::u16string& arg : args)
    argv.push_back(arg.c_str());
  argv.push_back(nullptr);

  const CommandLineSwitches switches =
      CommandLineSwitches::ParseArguments(static_cast<int>(args.size()), argv.data());
  for (const auto& [name, value] : switches.switches()) {
    if (!switches.IsPresent(name) || switches.SwitchValue(name) != value)
      std::abort();
    for (char c : name) {
      if (c >= 'A' && c <= 'Z')
        std::abort();
    }
  }
  if (switches.argv().size() < 1 + switches.switches().size())
    std::abort();
  switches.CommandLineText();
  for (const std::u16string& arg : args)
    QuoteCommandLineArgument(arg);
  return 0;
}
