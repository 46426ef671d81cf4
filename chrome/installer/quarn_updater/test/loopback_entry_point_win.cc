// Entry point of quarn_updater_loopback.exe, a build for the end-to-end tests only: the same run
// as quarn_updater.exe, against the update service that the test started on this machine and
// with the time limits and update service keys the test chose (see loopback_settings.h); a
// setting that is missing or malformed ends the run before it starts. The shipped executable has no
// such way in. A console program, so that what it reports reaches the test.

#include <cstdio>
#include <string>

#include "chrome/installer/quarn_updater/main.h"
#include "chrome/installer/quarn_updater/test/loopback_settings.h"

static_assert(sizeof(wchar_t) == sizeof(char16_t), "wmain's arguments are UTF-16");

int wmain(int argc, wchar_t** argv) {
  std::string error;
  const std::optional<RunSettings> settings = ReadLoopbackSettings(&error);
  if (!settings) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  ApplyLoopbackCaFile();
  return RunUpdater(argc, reinterpret_cast<const char16_t* const*>(argv), *settings);
}
