#include "base/logging/vlog.h"

#include <climits>
#include <cstdint>

#include "common/utf_string_conversions.h"

namespace logging {

std::optional<int> ParseDecimalInt(std::u16string_view text) {
  size_t i = 0;
  bool negative = false;
  if (!text.empty() && (text[0] == u'-' || text[0] == u'+')) {
    negative = text[0] == u'-';
    ++i;
  }
  if (i == text.size())
    return std::nullopt;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < u'0' || text[i] > u'9')
      return std::nullopt;
    value = value * 10 + (text[i] - u'0');
    if (value > static_cast<int64_t>(INT_MAX) + 1)
      return std::nullopt;
  }
  if (negative)
    value = -value;
  if (value > INT_MAX || value < INT_MIN)
    return std::nullopt;
  return static_cast<int>(value);
}

bool MatchVlogPattern(std::string_view text, std::string_view pattern) {
  // Iterative glob with one backtrack point: linear in practice, no recursion depth.
  size_t t = 0;
  size_t p = 0;
  size_t star = std::string_view::npos;
  size_t star_text = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++t;
      ++p;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_text = t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++star_text;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*')
    ++p;
  return p == pattern.size();
}

VlogInfo::VlogInfo(std::u16string_view v, std::u16string_view vmodule)
    : max_vlog_level_(ParseDecimalInt(v)) {
  const std::string items = base::UTF16ToUTF8(vmodule);
  size_t start = 0;
  while (start <= items.size()) {
    size_t end = items.find(',', start);
    if (end == std::string::npos)
      end = items.size();
    const std::string_view item = std::string_view(items).substr(start, end - start);
    const size_t equals = item.rfind('=');
    if (equals != std::string_view::npos) {
      const std::optional<int> level = ParseDecimalInt(base::UTF8ToUTF16(item.substr(equals + 1)));
      if (level) {
        const std::string_view pattern = item.substr(0, equals);
        const bool match_path = pattern.find_first_of("/\\") != std::string_view::npos;
        patterns_.push_back(Pattern{std::string(pattern), *level, match_path});
      }
    }
    start = end + 1;
  }
}

int VlogInfo::GetVlogLevel(std::string_view file, int default_level) const {
  if (patterns_.empty())
    return default_level;
  std::string path(file);
  for (char& c : path) {
    if (c == '\\')
      c = '/';
  }
  std::string_view module(path);
  const size_t slash = module.rfind('/');
  if (slash != std::string_view::npos)
    module.remove_prefix(slash + 1);
  const size_t dot = module.find('.');
  if (dot != std::string_view::npos)
    module = module.substr(0, dot);
  for (const Pattern& item : patterns_) {
    std::string pattern = item.pattern;
    for (char& c : pattern) {
      if (c == '\\')
        c = '/';
    }
    if (MatchVlogPattern(item.match_path ? std::string_view(path) : module, pattern))
      return item.level;
  }
  return default_level;
}

}  // namespace logging
