#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <system_error>

#include "HttpClient/implement/platform/FileUtilPlatform.h"
#include "common/atomic_file.h"
#include "common/scoped_fd_posix.h"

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

PathKind QueryPathNoFollow(const std::string& path) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0)
    return PathKind::kMissing;
  if (S_ISREG(info.st_mode))
    return info.st_nlink > 1 ? PathKind::kOther : PathKind::kFile;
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
FILE* OpenFile(const std::string& path, const std::string& mode) {
  // glibc's "e" sets O_CLOEXEC, so an installer started meanwhile inherits no open file.
  // It must come before a ",ccs=" part of the mode, if any.
  const size_t options = std::min(mode.find(','), mode.size());
  const std::string cloexec_mode = mode.substr(0, options) + 'e' + mode.substr(options);
  return fopen(path.c_str(), cloexec_mode.c_str());
}

// Sizes and offsets past 2 GiB need a 64-bit off_t (_FILE_OFFSET_BITS=64 where it is not).
static_assert(sizeof(off_t) == sizeof(int64_t), "file offsets must be 64-bit");

bool SeekFile(FILE* file, int64_t offset) {
  return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

int64_t OpenFileSize(FILE* file) {
  struct stat info;
  if (fstat(fileno(file), &info) != 0)
    return -1;
  return static_cast<int64_t>(info.st_size);
}

namespace {

std::string ErrnoText(const char* step) {
  return std::string(step) + ": " + std::error_code(errno, std::generic_category()).message();
}

// Why the open `fd` is not a file the library may use as its own: no regular file, or one
// with more than one name. O_NOFOLLOW cannot see a hard link, and through one the bytes would
// go to (or come from) the file outside that shares it. Empty when it may be used.
std::string RefusalOf(int fd) {
  struct stat info;
  if (fstat(fd, &info) != 0)
    return ErrnoText("fstat");
  if (!S_ISREG(info.st_mode))
    return "not a regular file";
  if (info.st_nlink > 1)
    return "it has more than one name (a hard link)";
  return std::string();
}

}  // namespace

FILE* OpenRegularFile(const std::string& path, const std::string& mode, std::string* error) {
  // O_NONBLOCK: opening a FIFO must not wait for a peer; it is refused below anyway.
  int flags = O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
  const bool update = mode.find('+') != std::string::npos;
  const char kind = mode.empty() ? '\0' : mode[0];
  if (kind == 'r') {
    flags |= update ? O_RDWR : O_RDONLY;
  } else if (kind == 'w' || kind == 'a') {
    // "w" empties the file only after it proved to be a regular file.
    flags |= (update ? O_RDWR : O_WRONLY) | O_CREAT | (kind == 'a' ? O_APPEND : 0);
  } else {
    *error = "unknown mode " + mode;
    return nullptr;
  }
  base::ScopedFd fd(open(path.c_str(), flags, 0666));
  if (!fd.valid()) {
    *error = errno == ELOOP ? std::string("a link is in its place") : ErrnoText("open");
    return nullptr;
  }
  *error = RefusalOf(fd.get());
  if (!error->empty())
    return nullptr;
  if ((kind == 'w' && ftruncate(fd.get(), 0) != 0) ||
      fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    *error = ErrnoText("prepare");
    return nullptr;
  }
  FILE* file = fdopen(fd.get(), mode.c_str());
  if (!file) {
    *error = ErrnoText("fdopen");
    return nullptr;
  }
  fd.release();  // the stream owns it now
  return file;
}

bool TruncateFile(FILE* file) {
  return fflush(file) == 0 && ftruncate(fileno(file), 0) == 0 && fseeko(file, 0, SEEK_SET) == 0;
}

ReadResult ReadFileNoFollow(const std::string& path, std::string* content, std::string* error) {
  const base::ScopedFd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) {
    if (errno == ENOENT)
      return ReadResult::kMissing;
    *error = ErrnoText("open");
    return ReadResult::kFailed;
  }
  *error = RefusalOf(fd.get());
  if (!error->empty())
    return ReadResult::kFailed;
  content->clear();
  char buffer[16 * 1024];
  for (;;) {
    const ssize_t n = read(fd.get(), buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0) {
      *error = ErrnoText("read");
      return ReadResult::kFailed;
    }
    if (n == 0)
      break;
    content->append(buffer, static_cast<size_t>(n));
  }
  return ReadResult::kRead;
}

bool ReplaceFileContents(const std::string& path, const std::string& content, std::string* error) {
  return base::WriteFileAtomically(path, content, error);
}

}  // namespace file_util_platform
