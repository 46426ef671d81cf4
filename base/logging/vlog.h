#ifndef BASE_LOGGING_VLOG_H_
#define BASE_LOGGING_VLOG_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace logging {

// The verbose levels given by the switches "v" and "vmodule".
class VlogInfo {
 public:
  // `v`: a decimal integer N (optional sign, digits only, within int) is the highest verbose
  // level that is logged; anything else sets nothing. `vmodule`: comma-separated items
  // pattern=N; items without "=" or without an integer N are skipped. A pattern holds "*"
  // (any run of characters) and "?" (one character); with a "/" or "\" it is matched against
  // the whole source path, otherwise against the file name without directory and extension.
  VlogInfo(std::u16string_view v, std::u16string_view vmodule);

  // N of a usable "v", else nothing.
  std::optional<int> max_vlog_level() const { return max_vlog_level_; }

  // The level of the first "vmodule" pattern that matches `file`, else `default_level`.
  int GetVlogLevel(std::string_view file, int default_level) const;

 private:
  struct Pattern {
    std::string pattern;
    int level;
    bool match_path;
  };

  std::optional<int> max_vlog_level_;
  std::vector<Pattern> patterns_;
};

// Whether `text` is a decimal integer within int: optional "+" or "-", then digits only.
std::optional<int> ParseDecimalInt(std::u16string_view text);

// Wildcard match: "*" any run (also empty), "?" any one character.
bool MatchVlogPattern(std::string_view text, std::string_view pattern);

}  // namespace logging

#endif  // BASE_LOGGING_VLOG_H_
