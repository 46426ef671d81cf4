#include "common/file_path.h"

namespace base {

std::u16string JoinPath(std::u16string_view dir, std::u16string_view name) {
  const size_t drive = DriveLength(dir);
  // A root separator right after the drive (or at the start) is kept.
  const size_t keep = drive + 1;
  size_t end = dir.size();
  while (end > keep && IsPathSeparator(dir[end - 1]))
    --end;
  dir = dir.substr(0, end);

  if (dir.empty() || dir == u".")
    return std::u16string(name);
  std::u16string joined(dir);
  const bool bare_drive = drive > 0 && dir.size() == drive;
  if (!bare_drive && !IsPathSeparator(dir.back()))
    joined.push_back(PathSeparator());
  joined.append(name);
  return joined;
}

std::string JoinWithSeparator(std::string_view dir, std::string_view name) {
  std::string joined(dir);
  // The platform's separator is ASCII ('/' or '\\').
  joined.push_back(static_cast<char>(PathSeparator()));
  joined.append(name);
  return joined;
}

std::u16string DirectoryWithSeparator(std::u16string_view path) {
  for (size_t i = path.size(); i > 0; --i) {
    if (IsPathSeparator(path[i - 1]))
      return std::u16string(path.substr(0, i));
  }
  return std::u16string();
}

}  // namespace base
