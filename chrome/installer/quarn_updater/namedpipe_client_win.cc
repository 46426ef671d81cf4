#include "chrome/installer/quarn_updater/namedpipe_client_platform.h"

#include <windows.h>

#include <limits>

#include "common/scoped_handle_win.h"
#include "common/utf_string_conversions.h"

struct NamedPipeClient::Handle {
  base::ScopedHandle pipe;
};

void NamedPipeClient::HandleDeleter::operator()(Handle* handle) const {
  delete handle;
}

namespace {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows text is UTF-16");

std::u16string FullPipeName(const std::u16string& name) {
  return u"\\\\.\\pipe\\" + name;
}

}  // namespace

std::string PlatformPipePath(const std::u16string& name) {
  return base::UTF16ToUTF8(FullPipeName(name));
}

PipeConnectResult ConnectPipe(const std::u16string& name, NamedPipeClient::HandlePtr* pipe) {
  const std::u16string full_name = FullPipeName(name);
  const wchar_t* path = reinterpret_cast<const wchar_t*>(full_name.c_str());
  // Waits at most for the time-out the server gave when it made the pipe; fails at once when
  // there is no pipe of that name.
  if (!WaitNamedPipeW(path, NMPWAIT_USE_DEFAULT_WAIT)) {
    return PipeConnectResult::kNoInstance;
  }
  // Another client may take the free instance between the wait and the open; that shows as a
  // failed open, and the notification is skipped.
  base::ScopedHandle opened(CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!opened.valid()) {
    return PipeConnectResult::kOpenFailed;
  }
  pipe->reset(new NamedPipeClient::Handle{base::ScopedHandle(opened.release())});
  return PipeConnectResult::kConnected;
}

bool WritePipeBlock(const NamedPipeClient::Handle& pipe, const char* data, size_t size) {
  if (size > std::numeric_limits<DWORD>::max()) {
    return false;
  }
  DWORD written = 0;
  const BOOL ok = WriteFile(pipe.pipe.get(), data, static_cast<DWORD>(size), &written, nullptr);
  return ok && written == size;
}
