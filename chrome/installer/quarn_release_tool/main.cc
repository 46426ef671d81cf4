// quarn_release_tool: see release_tool.h.

#include <iostream>
#include <string>
#include <vector>

#include "chrome/installer/quarn_release_tool/release_tool.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const int exit_code = RunReleaseTool(args, std::cout, std::cerr);
  std::cout.flush();
  // Output that did not reach its reader is a failure the caller must see.
  if (!std::cout && exit_code == kReleaseToolOk) {
    std::cerr << "quarn_release_tool: cannot write to standard output\n";
    return kReleaseToolFailed;
  }
  return exit_code;
}
