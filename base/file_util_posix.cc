#include "base/file_util.h"

#include <limits.h>
#include <unistd.h>

#include <vector>

#include "base/utf_string_conversions.h"

namespace base {

std::u16string ExecutablePath() {
  std::vector<char> buffer(PATH_MAX + 1);
  const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
  // A result that fills the buffer may have been cut: report nothing rather than a wrong path.
  if (length <= 0 || static_cast<size_t>(length) >= buffer.size())
    return std::u16string();
  return UTF8ToUTF16(std::string_view(buffer.data(), static_cast<size_t>(length)));
}

std::optional<std::u16string> CurrentDirectory() {
  std::vector<char> buffer(PATH_MAX + 1);
  if (!getcwd(buffer.data(), buffer.size()))
    return std::nullopt;
  return UTF8ToUTF16(buffer.data());
}

bool DeleteFilePath(const std::u16string& path) {
  return unlink(UTF16ToUTF8(path).c_str()) == 0;
}

}  // namespace base
