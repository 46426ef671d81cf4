#include "base/process/process_identity.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string>
#include <string_view>

#include "common/scoped_fd_posix.h"

namespace base {

std::optional<ProcessIdentity> IdentifyProcess(uint32_t process_id) {
  if (process_id == 0)
    return std::nullopt;
  const std::string path = "/proc/" + std::to_string(process_id) + "/stat";
  int opened;
  do {
    opened = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (opened < 0 && errno == EINTR);
  const ScopedFd fd(opened);
  if (!fd.valid())
    return std::nullopt;
  // One line, well below this: the name is at most 16 bytes, the rest are 52 numbers.
  char buffer[4096];
  ssize_t count;
  do {
    count = read(fd.get(), buffer, sizeof(buffer));
  } while (count < 0 && errno == EINTR);
  if (count <= 0)
    return std::nullopt;
  std::string_view text(buffer, static_cast<size_t>(count));
  // The name (field 2) is in parentheses and may hold blanks and parentheses itself: the
  // fields are counted from the last closing one.
  const size_t name_end = text.rfind(')');
  if (name_end == std::string_view::npos)
    return std::nullopt;
  text.remove_prefix(name_end + 1);
  std::string_view fields[20];
  for (std::string_view& field : fields) {
    const size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos)
      return std::nullopt;
    text.remove_prefix(start);
    const size_t end = text.find(' ');
    field = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end);
  }
  // fields[0] is field 3, the state; fields[19] is field 22, the start time.
  if (fields[0] == "Z" || fields[0] == "X")
    return std::nullopt;
  ProcessIdentity identity{process_id, 0};
  const std::string_view start = fields[19];
  const auto [end, error] =
      std::from_chars(start.data(), start.data() + start.size(), identity.start_time);
  if (error != std::errc() || end != start.data() + start.size())
    return std::nullopt;
  return identity;
}

}  // namespace base
