#include "chrome/installer/quarn_updater/dotted_version.h"

#include <cstddef>

namespace {

// The part of `version` that starts at `*at` (empty past the end), without leading zeros;
// moves `*at` past it and its dot.
std::string_view NextPart(std::string_view version, size_t* at) {
  if (*at >= version.size())
    return {};
  size_t end = version.find('.', *at);
  if (end == std::string_view::npos)
    end = version.size();
  std::string_view part = version.substr(*at, end - *at);
  *at = end + 1;
  while (!part.empty() && part.front() == '0')
    part.remove_prefix(1);
  return part;
}

}  // namespace

bool IsDottedDecimalVersion(std::string_view text) {
  bool part_has_digit = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      part_has_digit = true;
    } else if (c == '.' && part_has_digit) {
      part_has_digit = false;
    } else {
      return false;
    }
  }
  return part_has_digit;
}

int CompareDottedVersions(std::string_view a, std::string_view b) {
  size_t at_a = 0;
  size_t at_b = 0;
  while (at_a < a.size() || at_b < b.size()) {
    const std::string_view part_a = NextPart(a, &at_a);
    const std::string_view part_b = NextPart(b, &at_b);
    // Without leading zeros, the longer number is the larger one.
    if (part_a.size() != part_b.size())
      return part_a.size() < part_b.size() ? -1 : 1;
    const int order = part_a.compare(part_b);
    if (order != 0)
      return order < 0 ? -1 : 1;
  }
  return 0;
}
