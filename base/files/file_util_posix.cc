#include "base/files/file_util.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "base/files/own_file_posix.h"
#include "common/atomic_file.h"
#include "common/scoped_fd_posix.h"
#include "common/utf_string_conversions.h"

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

bool ReplaceFilePath(const std::u16string& from, const std::u16string& to) {
  return rename(UTF16ToUTF8(from).c_str(), UTF16ToUTF8(to).c_str()) == 0;
}

AsideResult MoveContentsAside(const std::u16string& path,
                              const std::u16string& aside,
                              size_t max_bytes) {
  const ScopedFd fd(open(UTF16ToUTF8(path).c_str(), O_RDWR | kOwnFileOpenFlags));
  if (!fd.valid() || !OwnFileRefusal(fd.get()).empty())
    return AsideResult::kFailed;
  std::string contents(max_bytes, '\0');
  size_t done = 0;
  while (done < max_bytes) {
    const ssize_t count = read(fd.get(), contents.data() + done, max_bytes - done);
    if (count < 0 && errno == EINTR)
      continue;
    if (count < 0)
      return AsideResult::kFailed;
    if (count == 0)
      break;
    done += static_cast<size_t>(count);
  }
  contents.resize(done);
  const bool kept = WriteFileAtomically(aside, contents);
  if (ftruncate(fd.get(), 0) != 0)
    return AsideResult::kFailed;
  return kept ? AsideResult::kMoved : AsideResult::kEmptiedOnly;
}

std::optional<uint64_t> FreeDiskBytes(const std::u16string& dir) {
  struct statvfs info {};
  if (statvfs(UTF16ToUTF8(dir).c_str(), &info) != 0)
    return std::nullopt;
  // The blocks left to users who are not root, in units of the fragment size.
  return static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
}

}  // namespace base
