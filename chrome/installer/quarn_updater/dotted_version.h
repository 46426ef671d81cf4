#ifndef CHROME_INSTALLER_QUARN_UPDATER_DOTTED_VERSION_H_
#define CHROME_INSTALLER_QUARN_UPDATER_DOTTED_VERSION_H_

#include <string_view>

// A dotted decimal version: one or more runs of the digits 0 to 9 joined by single dots,
// such as "100" or "2.0.13". Nothing else (no blank, sign, letter or empty part).
bool IsDottedDecimalVersion(std::string_view text);

// Orders two dotted decimal versions part by part, each part as a whole number of any
// length (leading zeros do not count); a missing part counts as 0, so "1.2" equals "1.2.0".
// Negative when `a` is older, 0 when equal, positive when newer. Both must be dotted
// decimal versions.
int CompareDottedVersions(std::string_view a, std::string_view b);

#endif  // CHROME_INSTALLER_QUARN_UPDATER_DOTTED_VERSION_H_
