/*
 * Forwards each operation on an append-only file to the platform helpers and guards it with
 * IsOpen(): without an open handle Size() gives no value and Write() returns false.
 */
#include "base/append_file.h"

#include "base/append_file_platform.h"

namespace base {

AppendOnlyFile::AppendOnlyFile() = default;

AppendOnlyFile::~AppendOnlyFile() = default;

bool AppendOnlyFile::Open(const std::u16string& path) {
  Close();
  handle_ = OpenFileForAppending(path);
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
