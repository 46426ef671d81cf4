/*
 * Keeps the open handle and leaves the system calls to the platform functions. A null handle_
 * means closed, and Size() and Write() test it before they dereference it.
 */
#include "base/files/append_file.h"

#include "base/files/append_file_platform.h"

namespace base {

AppendOnlyFile::AppendOnlyFile() = default;

AppendOnlyFile::~AppendOnlyFile() = default;

bool AppendOnlyFile::Open(const std::u16string& path, std::string* error) {
  Close();
  // The platform function needs a string to write its reason to, even when the caller passed none.
  std::string reason;
  handle_ = OpenFileForAppending(path, &reason);
  if (!IsOpen() && error)
    *error = reason;
  return IsOpen();
}

std::optional<uint64_t> AppendOnlyFile::Size() const {
  if (!IsOpen())
    return std::nullopt;
  return AppendedFileSize(*handle_);
}

void AppendOnlyFile::Close() {
  handle_.reset();
}

bool AppendOnlyFile::Write(std::string_view data) {
  return IsOpen() && AppendToFile(*handle_, data);
}

}  // namespace base
