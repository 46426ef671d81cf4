// Entry point of quarn_updater_loopback, a build for the end-to-end tests only: the same run
// as quarn_updater, against the update service that the test started on this machine. The
// test names it in QUARN_TEST_UPDATE_ENDPOINT, which must be an http URL on 127.0.0.1;
// anything else ends the run before it starts. The shipped executable has no such way in.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf_string_conversions.h"
#include "chrome/installer/quarn_updater/main.h"

int main(int argc, char** argv) {
  const char* endpoint = std::getenv("QUARN_TEST_UPDATE_ENDPOINT");
  constexpr std::string_view kLoopback = "http://127.0.0.1:";
  if (!endpoint || std::string_view(endpoint).substr(0, kLoopback.size()) != kLoopback) {
    std::fprintf(stderr, "QUARN_TEST_UPDATE_ENDPOINT must be an http URL on 127.0.0.1\n");
    return 2;
  }
  std::vector<std::u16string> args;
  for (int i = 0; i < argc; ++i) {
    args.push_back(base::UTF8ToUTF16(argv[i] ? argv[i] : ""));
  }
  std::vector<const char16_t*> pointers;
  for (const std::u16string& arg : args) {
    pointers.push_back(arg.c_str());
  }
  pointers.push_back(nullptr);
  return RunUpdater(static_cast<int>(args.size()), pointers.data(), endpoint);
}
