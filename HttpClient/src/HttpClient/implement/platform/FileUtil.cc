#include "HttpClient/implement/platform/FileUtil.h"

#include <cstdio>
#include <mutex>

#include "HttpClient/implement/platform/FileUtilPlatform.h"
#include "common/file_path.h"

namespace {

using file_util_platform::PathKind;

// Serialises the helpers that query or change the file system by path, across all threads
// of the library. Innermost: nothing else is locked while it is held.
std::mutex g_file_system_mutex;

// Where the walk of CreateDirectories ends its next level: at the next separator that the
// platform writes; only when none follows, at the next one it also reads ("/" on Windows).
size_t NextLevelEnd(const std::string& path, size_t from) {
  const size_t written = path.find(PathSeparator(), from);
  if (written != std::string::npos)
    return written;
  for (size_t i = from; i < path.size(); ++i) {
    if (base::IsPathSeparator(static_cast<unsigned char>(path[i])))
      return i;
  }
  return std::string::npos;
}

}  // namespace

bool FileExists(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_file_system_mutex);
  return file_util_platform::QueryPath(path, nullptr) == PathKind::kFile;
}

bool DirExists(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_file_system_mutex);
  return file_util_platform::QueryPath(path, nullptr) == PathKind::kDirectory;
}

uint64_t FileSize(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_file_system_mutex);
  uint64_t size = 0;
  if (file_util_platform::QueryPath(path, &size) != PathKind::kFile)
    return 0;
  return size;
}

bool IsRegularFileOrMissing(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_file_system_mutex);
  const PathKind kind = file_util_platform::QueryPathNoFollow(path);
  return kind == PathKind::kFile || kind == PathKind::kMissing;
}

bool RemoveFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_file_system_mutex);
  return file_util_platform::RemoveFilePath(path);
}

ReadResult ReadFileNoFollow(const std::string& path, std::string* content, std::string* error) {
  std::lock_guard<std::mutex> lock(g_file_system_mutex);
  return file_util_platform::ReadFileNoFollow(path, content, error);
}

bool ReplaceFileContents(const std::string& path, const std::string& content, std::string* error) {
  std::lock_guard<std::mutex> lock(g_file_system_mutex);
  return file_util_platform::ReplaceFileContents(path, content, error);
}

char PathSeparator() {
  return static_cast<char>(base::PathSeparator());
}

bool CreateDirectories(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_file_system_mutex);
  // From the second character, so that a leading separator (the root) is not a level.
  size_t from = 1;
  while (from <= path.size()) {
    const size_t separator = NextLevelEnd(path, from);
    if (separator == std::string::npos) {
      // The last level; its failure shows in the answer below.
      if (!file_util_platform::PathExists(path))
        file_util_platform::MakeDirectory(path);
      break;
    }
    const std::string level = path.substr(0, separator);
    if (!file_util_platform::PathExists(level) && !file_util_platform::MakeDirectory(level)) {
      fprintf(stderr, "mkdir error:%s\n", level.c_str());
      break;
    }
    from = separator + 1;
  }
  return file_util_platform::QueryPath(path, nullptr) == PathKind::kDirectory;
}

FileHandle::~FileHandle() {
  Close();
}

bool FileHandle::Open(const std::string& path, const std::string& mode) {
  Close();
  file_ = file_util_platform::OpenFile(path, mode);
  return file_ != nullptr;
}

bool FileHandle::OpenAt(const std::string& path, const std::string& mode, int64_t offset) {
  if (!Open(path, mode))
    return false;
  // A stream left at the wrong place would write a resumed download at the wrong offset, so
  // a failure of either seek closes it.
  if (!file_util_platform::SeekFile(file_, 0) ||
      (offset >= 0 && !file_util_platform::SeekFile(file_, offset))) {
    Close();
    return false;
  }
  return true;
}

bool FileHandle::OpenRegular(const std::string& path, const std::string& mode, std::string* error) {
  Close();
  file_ = file_util_platform::OpenRegularFile(path, mode, error);
  return file_ != nullptr;
}

bool FileHandle::Close() {
  if (!file_)
    return true;
  const bool closed = fclose(file_) == 0;
  file_ = nullptr;
  return closed;
}

size_t FileHandle::Read(void* buffer, size_t count) {
  if (!file_ || count == 0)
    return 0;
  return fread(buffer, 1, count, file_);
}

size_t FileHandle::Write(const void* data, size_t count) {
  if (!file_ || count == 0)
    return 0;
  return fwrite(data, 1, count, file_);
}

bool FileHandle::Flush() {
  return file_ && fflush(file_) == 0;
}

bool FileHandle::Truncate() {
  return file_ && file_util_platform::TruncateFile(file_);
}

bool FileHandle::Seek(int64_t offset) {
  return file_ && file_util_platform::SeekFile(file_, offset);
}

int64_t FileHandle::Size() const {
  return file_ ? file_util_platform::OpenFileSize(file_) : -1;
}
