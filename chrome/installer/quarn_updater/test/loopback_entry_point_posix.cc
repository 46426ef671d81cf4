// Entry point of quarn_updater_loopback, a build for the end-to-end tests only: the same run
// as quarn_updater, against the update service that the test started on this machine and
// with the time limits and update service keys the test chose (see loopback_settings.h); a
// setting that is missing or malformed ends the run before it starts. The shipped executable
// has no such way in.

#include <cstdio>
#include <string>
#include <vector>

#include "chrome/installer/quarn_updater/main.h"
#include "chrome/installer/quarn_updater/test/loopback_settings.h"
#include "common/utf_string_conversions.h"

int main(int argc, char** argv) {
  std::string error;
  const std::optional<RunSettings> settings = ReadLoopbackSettings(&error);
  if (!settings) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  ApplyLoopbackCaFile();
  std::vector<std::u16string> args;
  for (int i = 0; i < argc; ++i) {
    args.push_back(base::UTF8ToUTF16(argv[i] ? argv[i] : ""));
  }
  std::vector<const char16_t*> pointers;
  for (const std::u16string& arg : args) {
    pointers.push_back(arg.c_str());
  }
  pointers.push_back(nullptr);
  return RunUpdater(static_cast<int>(args.size()), pointers.data(), *settings);
}
