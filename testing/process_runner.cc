#include "testing/process_runner.h"

namespace quarn::test {

namespace {

bool NeedsQuotes(const std::string& arg) {
  return arg.empty() || arg.find_first_of(" \t\n\v\"") != std::string::npos;
}

}  // namespace

std::string QuoteCommandLine(const std::vector<std::string>& argv) {
  std::string line;
  for (size_t i = 0; i < argv.size(); ++i) {
    const std::string& arg = argv[i];
    if (i > 0)
      line += ' ';
    if (!NeedsQuotes(arg)) {
      line += arg;
      continue;
    }
    // The program name is split off by quotes alone: backslashes in it are literal, and it
    // cannot hold a quote.
    if (i == 0) {
      line += '"' + arg + '"';
      continue;
    }
    // Elsewhere backslashes are literal unless a quote follows them: then 2n of them stand for
    // n, and 2n+1 for n and a literal quote. The closing quote counts as such a quote.
    line += '"';
    size_t backslashes = 0;
    for (char c : arg) {
      if (c == '\\') {
        ++backslashes;
        continue;
      }
      if (c == '"')
        line.append(backslashes * 2 + 1, '\\');
      else
        line.append(backslashes, '\\');
      backslashes = 0;
      line += c;
    }
    line.append(backslashes * 2, '\\');
    line += '"';
  }
  return line;
}

}  // namespace quarn::test
