#include "chrome/installer/quarn_updater/namedpipe_client_platform.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/scoped_fd_posix.h"

struct NamedPipeClient::Handle {
  base::ScopedFd socket;
};

void NamedPipeClient::HandleDeleter::operator()(Handle* handle) const {
  delete handle;
}

namespace {

// How long connecting or writing may block on a server that does not take the connection
// or the data; the Windows pipe wait is bounded the same way by the server's time-out.
constexpr time_t kBlockingLimitSeconds = 5;

// Pipe names are ASCII; any other unit becomes '?'.
std::string NarrowName(const std::u16string& name) {
  std::string out;
  for (char16_t unit : name) {
    out.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
  }
  return out;
}

}  // namespace

std::string PlatformPipePath(const std::u16string& name) {
  std::string dir = "/tmp";
  const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR");
  struct stat info;
  if (runtime_dir && *runtime_dir && stat(runtime_dir, &info) == 0 && S_ISDIR(info.st_mode)) {
    dir = runtime_dir;
  }
  if (dir.back() != '/') {
    dir.push_back('/');
  }
  return dir + NarrowName(name);
}

PipeConnectResult ConnectPipe(const std::u16string& name, NamedPipeClient::HandlePtr* pipe) {
  std::string path = PlatformPipePath(name);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) {
    return PipeConnectResult::kOpenFailed;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

  base::ScopedFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) {
    return PipeConnectResult::kOpenFailed;
  }
  timeval limit{kBlockingLimitSeconds, 0};
  setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
  int rc;
  do {
    rc = connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address));
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    // No socket file, or a file that nobody listens on: there is no server at all.
    const int code = errno;
    return code == ENOENT || code == ECONNREFUSED ? PipeConnectResult::kNoInstance
                                                  : PipeConnectResult::kOpenFailed;
  }
  pipe->reset(new NamedPipeClient::Handle{base::ScopedFd(fd.release())});
  return PipeConnectResult::kConnected;
}

bool WritePipeBlock(const NamedPipeClient::Handle& pipe, const char* data, size_t size) {
  const int fd = pipe.socket.get();
  while (size > 0) {
    // MSG_NOSIGNAL: a peer that has gone gives EPIPE here instead of SIGPIPE, which would
    // end the updater.
    ssize_t sent = send(fd, data, size, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) {
      continue;
    }
    if (sent <= 0) {
      return false;
    }
    data += sent;
    size -= static_cast<size_t>(sent);
  }
  return true;
}
