#include "base/files/leftover_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "common/utf_string_conversions.h"

namespace base {

namespace {

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

bool IsAsciiAlphanumeric(char16_t ch) {
  return (ch >= u'0' && ch <= u'9') || (ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z');
}

}  // namespace

bool IsLeftoverTemporaryOf(std::u16string_view name, std::u16string_view file) {
  // mkostemp's "XXXXXX".
  constexpr size_t kSuffix = 6;
  if (file.empty() || name.size() != file.size() + 1 + kSuffix ||
      name.substr(0, file.size()) != file || name[file.size()] != u'.') {
    return false;
  }
  for (const char16_t ch : name.substr(file.size() + 1)) {
    if (!IsAsciiAlphanumeric(ch))
      return false;
  }
  return true;
}

int RemoveLeftoverTemporaries(const std::u16string& dir, const std::vector<std::u16string>& names) {
  const int dir_fd =
      open(UTF16ToUTF8(dir).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir_fd < 0)
    return 0;
  // fdopendir owns the descriptor from here on.
  std::unique_ptr<DIR, DirCloser> listing(fdopendir(dir_fd));
  if (!listing) {
    close(dir_fd);
    return 0;
  }
  int removed = 0;
  while (const dirent* entry = readdir(listing.get())) {
    const std::u16string name = UTF8ToUTF16(entry->d_name);
    bool ours = false;
    for (const std::u16string& file : names)
      ours = ours || IsLeftoverTemporaryOf(name, file);
    if (!ours)
      continue;
    struct stat info {};
    if (fstatat(dir_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode) ||
        info.st_uid != geteuid()) {
      continue;
    }
    if (unlinkat(dir_fd, entry->d_name, 0) == 0)
      ++removed;
  }
  return removed;
}

}  // namespace base
