#include <windows.h>

#include <errno.h>
#include <io.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <wchar.h>

#include <algorithm>
#include <string>

#include "HttpClient/implement/FileUtilPlatform.h"
#include "HttpClient/implement/TextConvert.h"

namespace file_util_platform {

namespace {

// The library's paths are UTF-8; the system takes UTF-16. A path that is not well-formed
// UTF-8 names no file at all, rather than a guessed one.
bool WidePath(const std::string& path, std::wstring* wide) {
  std::u16string utf16;
  if (!Utf8ToWide(path, utf16))
    return false;
  wide->assign(utf16.begin(), utf16.end());
  return true;
}

bool IsSeparator(wchar_t c) {
  return c == L'\\' || c == L'/';
}

}  // namespace

PathKind QueryPath(const std::string& path, uint64_t* size) {
  std::wstring wide;
  if (!WidePath(path, &wide))
    return PathKind::kMissing;
  // The C runtime's stat refuses a directory named with a trailing separator ("C:\dir\"),
  // which POSIX accepts; the separators go, except the one of a root ("\" or "C:\").
  size_t end = wide.size();
  const size_t root = wide.size() >= 2 && wide[1] == L':' ? 3 : 1;
  while (end > root && IsSeparator(wide[end - 1]))
    --end;
  const bool trailing_separator = end != wide.size();
  wide.resize(end);

  // 64-bit sizes on i686 as well.
  struct _stat64 info;
  if (_wstat64(wide.c_str(), &info) != 0)
    return PathKind::kMissing;
  if ((info.st_mode & _S_IFMT) == _S_IFREG) {
    // As on POSIX, "file\" names no file.
    if (trailing_separator)
      return PathKind::kMissing;
    if (size)
      *size = static_cast<uint64_t>(info.st_size);
    return PathKind::kFile;
  }
  return (info.st_mode & _S_IFMT) == _S_IFDIR ? PathKind::kDirectory : PathKind::kOther;
}

bool PathExists(const std::string& path) {
  std::wstring wide;
  return WidePath(path, &wide) && _waccess(wide.c_str(), 0) == 0;
}

bool MakeDirectory(const std::string& path) {
  std::wstring wide;
  if (!WidePath(path, &wide))
    return false;
  // EEXIST: another process made it between the caller's test and now; it is there.
  return _wmkdir(wide.c_str()) == 0 || errno == EEXIST;
}

bool RemoveFilePath(const std::string& path) {
  std::wstring wide;
  return WidePath(path, &wide) && DeleteFileW(wide.c_str()) != 0;
}

// The next "\" from `from`; only when none follows, the next "/".
size_t FindSeparator(const std::string& path, size_t from) {
  const size_t backslash = path.find('\\', from);
  return backslash != std::string::npos ? backslash : path.find('/', from);
}

FILE* OpenFile(const std::string& path, const std::string& mode) {
  std::wstring wide;
  if (!WidePath(path, &wide))
    return nullptr;
  // "N" (_O_NOINHERIT) keeps the handle out of child processes. It must come before a
  // ",ccs=" part of the mode, if any.
  const size_t options = std::min(mode.find(','), mode.size());
  const std::string noinherit_mode = mode.substr(0, options) + 'N' + mode.substr(options);
  std::u16string wide_mode;
  if (!AnsiToWide(noinherit_mode, wide_mode))
    return nullptr;
  return _wfopen(wide.c_str(), std::wstring(wide_mode.begin(), wide_mode.end()).c_str());
}

bool SeekFile(FILE* file, int64_t offset) {
  return _fseeki64(file, offset, SEEK_SET) == 0;
}

}  // namespace file_util_platform
