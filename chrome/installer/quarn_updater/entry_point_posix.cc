// The POSIX entry point: the argument vector arrives as the system's bytes (UTF-8) and is
// converted to UTF-16 once, so the run is the same code that the Windows wide entry point
// runs. Malformed UTF-8 in an argument becomes U+FFFD.

#include <string>
#include <vector>

#include "chrome/installer/quarn_updater/main.h"
#include "common/utf_string_conversions.h"

int main(int argc, char** argv) {
  std::vector<std::u16string> args;
  args.reserve(static_cast<size_t>(argc > 0 ? argc : 0));
  for (int i = 0; i < argc; ++i)
    args.push_back(base::UTF8ToUTF16(argv[i] ? argv[i] : ""));
  std::vector<const char16_t*> pointers;
  pointers.reserve(args.size() + 1);
  for (const std::u16string& arg : args)
    pointers.push_back(arg.c_str());
  pointers.push_back(nullptr);
  return UpdaterMain(static_cast<int>(args.size()), pointers.data());
}
