#ifndef HTTPCLIENT_IMPLEMENT_PLATFORM_FILEUTIL_H_
#define HTTPCLIENT_IMPLEMENT_PLATFORM_FILEUTIL_H_

#include <cstdint>
#include <cstdio>
#include <string>

// File helpers of the library. Paths are UTF-8. The five that work by path hold one
// process-wide file-system lock for the whole call; it is innermost: no other lock is taken
// while it is held.
bool FileExists(const std::string& path);    // a regular file
bool DirExists(const std::string& path);     // a directory
uint64_t FileSize(const std::string& path);  // 0 unless a regular file
// True when a regular file, not a link to one, or nothing at all is at `path`: the test a
// file that the library writes passes before it is touched. A link (dangling or not), a
// FIFO, a device or a directory in its place fails it, and on POSIX so does a file with
// more than one name (a hard link).
bool IsRegularFileOrMissing(const std::string& path);
bool RemoveFile(const std::string& path);
// Creates `path` and every missing directory above it; true when `path` is a directory at
// the end. The levels are the texts before each separator after the first character ("/" on
// POSIX, where "\" belongs to file names); the first level that cannot be created writes
// "mkdir error:<level>" and a line feed to standard error and ends the walk.
bool CreateDirectories(const std::string& path);
// The separator the platform writes between path levels: "/" on POSIX, "\" on Windows.
char PathSeparator();

enum class ReadResult { kRead, kMissing, kFailed };
// The whole regular file `path`, opened without following a link in its place (a link
// there, or on POSIX a file with more than one name, is kFailed, with the reason in
// `error`).
ReadResult ReadFileNoFollow(const std::string& path, std::string* content, std::string* error);
// Replaces `path` by a file holding `content` through a new owner-only file beside it and a
// rename, never writing through a link: readers see the old file or the new one, never a
// part. False, with the reason in `error`, when it failed; `path` is then as it was.
bool ReplaceFileContents(const std::string& path, const std::string& content, std::string* error);

// Owns one C stream. Not locked: one handle belongs to one task and one thread at a time.
class FileHandle {
 public:
  FileHandle() = default;
  ~FileHandle();
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  // Closes a stream still open, then opens `path` with the C mode text ("rb+", "wb+", ...).
  // The descriptor is not inherited by child processes.
  bool Open(const std::string& path, const std::string& mode);
  // Open, then seek to the start and, when offset >= 0, to `offset`. When the open or a seek
  // fails the stream is closed and the result is false.
  bool OpenAt(const std::string& path, const std::string& mode, int64_t offset);
  // Like Open, for a file the library writes where others could have put something first:
  // only a regular file at `path` itself is opened (or created, for "w" and "a" modes). A
  // link in its place, dangling or not, a FIFO, a device, a directory, and on POSIX a file
  // with more than one name (a hard link) is refused, with the reason in `error`, and nothing
  // is created, emptied or written through it. Modes "rb", "rb+", "wb", "wb+", "ab", "ab+".
  bool OpenRegular(const std::string& path, const std::string& mode, std::string* error);
  bool IsOpen() const { return file_ != nullptr; }
  // True when no stream was open or it closed cleanly (buffered bytes written).
  bool Close();
  // Binary, unchanged bytes; the count moved, 0 when closed.
  size_t Read(void* buffer, size_t count);
  size_t Write(const void* data, size_t count);
  // False when closed or the buffered bytes could not be written.
  bool Flush();
  // Empties the open file and moves to its start; false when closed or it failed.
  bool Truncate();
  // Moves to `offset` bytes from the start; false when closed or it failed. 64-bit on every
  // platform.
  bool Seek(int64_t offset);
  // The size on disk of the open file, 64-bit on every platform; bytes still buffered by a
  // write are not counted. -1 when closed or it failed.
  int64_t Size() const;
  // A read or write on the stream has failed.
  bool HasError() const { return file_ && ferror(file_) != 0; }
  FILE* get() const { return file_; }

 private:
  FILE* file_ = nullptr;
};

#endif  // HTTPCLIENT_IMPLEMENT_PLATFORM_FILEUTIL_H_
