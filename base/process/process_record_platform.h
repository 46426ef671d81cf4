#ifndef BASE_PROCESS_PROCESS_RECORD_PLATFORM_H_
#define BASE_PROCESS_PROCESS_RECORD_PLATFORM_H_

// The platform's half of base/process_record.h (process_record_posix.cc, process_record_win.cc).

#include <cstddef>
#include <optional>
#include <string>

namespace base {

// The start of the file at `path`, at most `max_bytes`, when it is this user's own plain file
// (opened without following a link); nothing otherwise.
std::optional<std::string> ReadRecordFile(const std::u16string& path, size_t max_bytes);

}  // namespace base

#endif  // BASE_PROCESS_PROCESS_RECORD_PLATFORM_H_
