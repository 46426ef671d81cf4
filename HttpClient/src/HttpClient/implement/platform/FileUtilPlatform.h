#ifndef HTTPCLIENT_IMPLEMENT_PLATFORM_FILEUTILPLATFORM_H_
#define HTTPCLIENT_IMPLEMENT_PLATFORM_FILEUTILPLATFORM_H_

// The system calls under FileUtil.h, one implementation per platform (FileUtil_posix.cc).
// Paths are the library's UTF-8 texts; each platform turns them into its own form. None of
// these takes the file-system lock: FileUtil.cc does.

#include <cstdint>
#include <cstdio>
#include <string>

#include "HttpClient/implement/platform/FileUtil.h"

namespace file_util_platform {

enum class PathKind { kMissing, kFile, kDirectory, kOther };

// What `path` names (symbolic links followed); `size` is set for a regular file.
PathKind QueryPath(const std::string& path, uint64_t* size);
// What is at `path` itself: a link, dangling or not, is kOther, and so is a regular file
// with more than one name where the platform tells (POSIX).
PathKind QueryPathNoFollow(const std::string& path);
// True when something exists at `path` (the walk of CreateDirectories tests levels so).
bool PathExists(const std::string& path);
// One directory level; true also when the level appeared meanwhile.
bool MakeDirectory(const std::string& path);
// Removes a file, never a directory.
bool RemoveFilePath(const std::string& path);
// fopen with the C mode text, the descriptor not inherited by child processes.
FILE* OpenFile(const std::string& path, const std::string& mode);
// Moves to `offset` bytes from the start; 64-bit offsets.
bool SeekFile(FILE* file, int64_t offset);
// The size on disk of the open file (bytes still buffered by a write not counted); -1 when
// it cannot be had. 64-bit sizes.
int64_t OpenFileSize(FILE* file);
// OpenFile for a regular file only, never through a link (FileHandle::OpenRegular); null
// with the reason in `error` otherwise.
FILE* OpenRegularFile(const std::string& path, const std::string& mode, std::string* error);
// Writes what is buffered, empties the file and moves to its start.
bool TruncateFile(FILE* file);

using ::ReadResult;
// The whole content of the regular file `path`, which is opened without following a link
// in its place (a link there is a failure). kFailed carries the reason in `error`.
ReadResult ReadFileNoFollow(const std::string& path, std::string* content, std::string* error);
// base::WriteFileAtomically (common/atomic_file.h) on `path`, converted for the platform.
bool ReplaceFileContents(const std::string& path, const std::string& content, std::string* error);

}  // namespace file_util_platform

#endif  // HTTPCLIENT_IMPLEMENT_PLATFORM_FILEUTILPLATFORM_H_
