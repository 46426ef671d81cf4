#include <errno.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "HttpClient/implement/FileUtilPlatform.h"

namespace file_util_platform {

// Paths are UTF-8 and POSIX takes bytes, so they are used as they are.

PathKind QueryPath(const std::string& path, uint64_t* size) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0)
    return PathKind::kMissing;
  if (S_ISREG(info.st_mode)) {
    if (size)
      *size = static_cast<uint64_t>(info.st_size);
    return PathKind::kFile;
  }
  return S_ISDIR(info.st_mode) ? PathKind::kDirectory : PathKind::kOther;
}

bool PathExists(const std::string& path) {
  return access(path.c_str(), F_OK) == 0;
}

bool MakeDirectory(const std::string& path) {
  // EEXIST: another process made it between the caller's test and now; it is there.
  return mkdir(path.c_str(), 0777) == 0 || errno == EEXIST;
}

bool RemoveFilePath(const std::string& path) {
  return unlink(path.c_str()) == 0;
}

// Only "/": a "\" is an ordinary character of a POSIX file name, so treating it as a
// separator would split names such as "a\b" into levels that were never asked for.
size_t FindSeparator(const std::string& path, size_t from) {
  return path.find('/', from);
}

FILE* OpenFile(const std::string& path, const std::string& mode) {
  // glibc's "e" sets O_CLOEXEC, so an installer started meanwhile inherits no open file.
  // It must come before a ",ccs=" part of the mode, if any.
  const size_t options = std::min(mode.find(','), mode.size());
  const std::string cloexec_mode = mode.substr(0, options) + 'e' + mode.substr(options);
  return fopen(path.c_str(), cloexec_mode.c_str());
}

bool SeekFile(FILE* file, int64_t offset) {
  return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

}  // namespace file_util_platform
