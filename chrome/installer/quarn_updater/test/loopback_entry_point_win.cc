// Entry point of quarn_updater_loopback.exe, a build for the end-to-end tests only: the same run
// as quarn_updater.exe, against the update service that the test started on this machine. The
// test names it in QUARN_TEST_UPDATE_ENDPOINT, which must be an http URL on 127.0.0.1;
// anything else ends the run before it starts. The shipped executable has no such way in.
// A console program, so that what it reports reaches the test.

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "chrome/installer/quarn_updater/main.h"

static_assert(sizeof(wchar_t) == sizeof(char16_t), "wmain's arguments are UTF-16");

int wmain(int argc, wchar_t** argv) {
  const char* endpoint = std::getenv("QUARN_TEST_UPDATE_ENDPOINT");
  constexpr std::string_view kLoopback = "http://127.0.0.1:";
  if (!endpoint || std::string_view(endpoint).substr(0, kLoopback.size()) != kLoopback) {
    std::fprintf(stderr, "QUARN_TEST_UPDATE_ENDPOINT must be an http URL on 127.0.0.1\n");
    return 2;
  }
  return RunUpdater(argc, reinterpret_cast<const char16_t* const*>(argv), endpoint);
}
