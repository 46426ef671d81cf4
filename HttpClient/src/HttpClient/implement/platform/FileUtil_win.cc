#include <windows.h>

#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <wchar.h>

#include <algorithm>
#include <string>

#include "HttpClient/implement/platform/FileUtilPlatform.h"
#include "HttpClient/implement/platform/TextConvert.h"
#include "common/atomic_file.h"
#include "common/scoped_handle_win.h"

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

// Why the open `file` is not one the library may use as its own: a link (reparse point), a
// directory, or a file with more than one name. FILE_FLAG_OPEN_REPARSE_POINT cannot see a
// hard link, and through one the bytes would go to (or come from) the file outside that
// shares it. Empty when it may be used.
std::string RefusalOf(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0)
    return "not a regular file";
  if (info.nNumberOfLinks > 1)
    return "it has more than one name (a hard link)";
  return std::string();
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

PathKind QueryPathNoFollow(const std::string& path) {
  std::wstring wide;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!WidePath(path, &wide) || !GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data))
    return PathKind::kMissing;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
    return PathKind::kOther;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
    return PathKind::kDirectory;
  // Only an open handle tells the number of names; opened for no access, it takes no share.
  base::ScopedHandle file(
      CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.valid())
    return PathKind::kOther;
  return RefusalOf(file.get()).empty() ? PathKind::kFile : PathKind::kOther;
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

int64_t OpenFileSize(FILE* file) {
  struct _stat64 info;
  if (_fstat64(_fileno(file), &info) != 0)
    return -1;
  return static_cast<int64_t>(info.st_size);
}

namespace {

std::string SystemErrorText(const char* step, DWORD code) {
  return std::string(step) + " failed, error " + std::to_string(code);
}

}  // namespace

FILE* OpenRegularFile(const std::string& path, const std::string& mode, std::string* error) {
  std::wstring wide;
  if (!WidePath(path, &wide)) {
    *error = "path is not UTF-8";
    return nullptr;
  }
  const bool update = mode.find('+') != std::string::npos;
  const char kind = mode.empty() ? '\0' : mode[0];
  if (kind != 'r' && kind != 'w' && kind != 'a') {
    *error = "unknown mode " + mode;
    return nullptr;
  }
  const bool reads = kind == 'r' || update;
  const bool writes = kind != 'r' || update;
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, which is then refused below; "w" empties
  // the file only after it proved to be a regular file.
  base::ScopedHandle file(
      CreateFileW(wide.c_str(), (reads ? GENERIC_READ : 0) | (writes ? GENERIC_WRITE : 0),
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  kind == 'r' ? OPEN_EXISTING : OPEN_ALWAYS,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.valid()) {
    *error = SystemErrorText("CreateFileW", GetLastError());
    return nullptr;
  }
  *error = RefusalOf(file.get());
  if (!error->empty())
    return nullptr;
  if (kind == 'w' && !SetEndOfFile(file.get())) {
    *error = SystemErrorText("SetEndOfFile", GetLastError());
    return nullptr;
  }
  const int access = reads && writes ? _O_RDWR : (writes ? _O_WRONLY : _O_RDONLY);
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file.get()),
                                 access | _O_BINARY | _O_NOINHERIT | (kind == 'a' ? _O_APPEND : 0));
  if (fd < 0) {
    *error = "_open_osfhandle failed";
    return nullptr;
  }
  // The descriptor owns the handle from here on.
  file.release();
  FILE* stream = _fdopen(fd, mode.c_str());
  if (!stream) {
    *error = "_fdopen failed";
    _close(fd);
  }
  return stream;
}

bool TruncateFile(FILE* file) {
  return fflush(file) == 0 && _chsize_s(_fileno(file), 0) == 0 && _fseeki64(file, 0, SEEK_SET) == 0;
}

ReadResult ReadFileNoFollow(const std::string& path, std::string* content, std::string* error) {
  std::wstring wide;
  if (!WidePath(path, &wide)) {
    *error = "path is not UTF-8";
    return ReadResult::kFailed;
  }
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, which is then refused below.
  base::ScopedHandle file(CreateFileW(
      wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.valid()) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
      return ReadResult::kMissing;
    *error = SystemErrorText("CreateFileW", code);
    return ReadResult::kFailed;
  }
  *error = RefusalOf(file.get());
  if (!error->empty())
    return ReadResult::kFailed;
  content->clear();
  char buffer[16 * 1024];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(file.get(), buffer, sizeof(buffer), &n, nullptr)) {
      *error = SystemErrorText("ReadFile", GetLastError());
      return ReadResult::kFailed;
    }
    if (n == 0)
      break;
    content->append(buffer, n);
  }
  return ReadResult::kRead;
}

bool ReplaceFileContents(const std::string& path, const std::string& content, std::string* error) {
  std::u16string wide;
  if (!Utf8ToWide(path, wide)) {
    *error = "path is not UTF-8";
    return false;
  }
  return base::WriteFileAtomically(wide, content, error);
}

}  // namespace file_util_platform
