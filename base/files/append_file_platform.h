#ifndef BASE_FILES_APPEND_FILE_PLATFORM_H_
#define BASE_FILES_APPEND_FILE_PLATFORM_H_

// The platform's half of base/append_file.h (append_file_posix.cc, append_file_win.cc).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/files/append_file.h"

namespace base {

// Opens `path` for appending as AppendOnlyFile::Open describes; null, with the reason in
// `error`, when it cannot be opened or is not one of this user's own regular files.
AppendOnlyFile::HandlePtr OpenFileForAppending(const std::u16string& path, std::string* error);

std::optional<uint64_t> AppendedFileSize(const AppendOnlyFile::Handle& file);

// One write of `data` at the end of the file; true when all of it was written.
bool AppendToFile(const AppendOnlyFile::Handle& file, std::string_view data);

}  // namespace base

#endif  // BASE_FILES_APPEND_FILE_PLATFORM_H_
