#include "base/process/process_record.h"

#include <charconv>
#include <string_view>

#include "base/process/process_record_platform.h"
#include "common/atomic_file.h"

namespace base {

namespace {

// Longer than any record; a longer file is no record.
constexpr size_t kMaxRecordBytes = 64;

// Takes one decimal number and the character after it from the front of `text`.
template <typename Number>
bool TakeNumber(std::string_view* text, char after, Number* value) {
  const char* begin = text->data();
  const char* end = begin + text->size();
  const auto [stop, error] = std::from_chars(begin, end, *value);
  if (error != std::errc() || stop == begin || stop == end || *stop != after)
    return false;
  text->remove_prefix(static_cast<size_t>(stop - begin) + 1);
  return true;
}

}  // namespace

bool WriteProcessRecord(const std::u16string& path, const ProcessIdentity& identity) {
  return WriteFileAtomically(
      path, std::to_string(identity.process_id) + " " + std::to_string(identity.start_time) + "\n");
}

std::optional<ProcessIdentity> ReadProcessRecord(const std::u16string& path) {
  const std::optional<std::string> text = ReadRecordFile(path, kMaxRecordBytes + 1);
  if (!text || text->size() > kMaxRecordBytes)
    return std::nullopt;
  std::string_view rest = *text;
  ProcessIdentity identity;
  if (!TakeNumber(&rest, ' ', &identity.process_id) ||
      !TakeNumber(&rest, '\n', &identity.start_time) || !rest.empty() || identity.process_id == 0) {
    return std::nullopt;
  }
  return identity;
}

}  // namespace base
