/*
 * Splits a record file back into the command line and its arguments.
 */
#include "testing/command_line_recorder.h"

#include "testing/scoped_temp_dir.h"

namespace quarn::test {

std::optional<CommandLineRecord> ReadCommandLineRecord(const std::string& path) {
  const std::string text = ReadFileToString(path);
  // A record cut off mid-line is rejected here. The final "\n" also means that every find below
  // succeeds.
  if (text.empty() || text.back() != '\n')
    return std::nullopt;
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  CommandLineRecord record;
  record.command_line = lines.front();
  record.args.assign(lines.begin() + 1, lines.end());
  return record;
}

}  // namespace quarn::test
