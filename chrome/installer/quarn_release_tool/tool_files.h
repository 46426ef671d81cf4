#ifndef CHROME_INSTALLER_QUARN_RELEASE_TOOL_TOOL_FILES_H_
#define CHROME_INSTALLER_QUARN_RELEASE_TOOL_TOOL_FILES_H_

// The release tool's files. Every file it reads or writes may have been prepared by someone
// else: none is opened through a symbolic link, and only regular files are read.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The whole content of the regular file at `path` when it holds at most `max_size` bytes.
// False, with the reason in `error`, otherwise.
bool ReadWholeFile(const std::string& path,
                   size_t max_size,
                   std::string* content,
                   std::string* error);

struct FileDigest {
  std::string sha256_hex;  // 64 lower-case hex digits
  uint64_t size = 0;
};

// The SHA-256 and the size of the regular file at `path`, read once from start to end, so
// both describe the same bytes. False, with the reason in `error`, when it cannot be read.
bool DigestFile(const std::string& path, FileDigest* digest, std::string* error);

// Makes the file `path` with `content` and mode 0600. Never replaces anything at `path` (a
// file, a link, even a dangling one) and never leaves part of `content` under that name: the
// content goes to a new temporary file beside it, is flushed to disk, and is then linked in
// under `path` in one step. False, with the reason in `error`, on any failure.
bool WriteNewPrivateFile(const std::string& path, std::string_view content, std::string* error);

#endif  // CHROME_INSTALLER_QUARN_RELEASE_TOOL_TOOL_FILES_H_
