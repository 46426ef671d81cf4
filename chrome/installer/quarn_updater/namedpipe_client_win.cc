#include "chrome/installer/quarn_updater/namedpipe_client.h"

#include <windows.h>

#include <limits>

#include "base/utf_string_conversions.h"

namespace {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows text is UTF-16");

std::u16string FullPipeName(const std::u16string& name) {
  return u"\\\\.\\pipe\\" + name;
}

HANDLE AsHandle(intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

}  // namespace

std::string NamedPipeClient::PipePath(const std::u16string& name) {
  return base::UTF16ToUTF8(FullPipeName(name));
}

NamedPipeClient::ConnectResult NamedPipeClient::ConnectHandle(const std::u16string& name) {
  const std::u16string full_name = FullPipeName(name);
  const wchar_t* path = reinterpret_cast<const wchar_t*>(full_name.c_str());
  // Waits at most for the time-out the server gave when it made the pipe; fails at once when
  // there is no pipe of that name.
  if (!WaitNamedPipeW(path, NMPWAIT_USE_DEFAULT_WAIT)) {
    return ConnectResult::kNoInstance;
  }
  // Another client may take the free instance between the wait and the open; that shows as a
  // failed open, and the notification is skipped.
  HANDLE pipe = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (pipe == INVALID_HANDLE_VALUE) {
    return ConnectResult::kOpenFailed;
  }
  handle_ = reinterpret_cast<intptr_t>(pipe);
  return ConnectResult::kConnected;
}

bool NamedPipeClient::WriteBlock(const char* data, size_t size) {
  if (size > std::numeric_limits<DWORD>::max()) {
    return false;
  }
  DWORD written = 0;
  const BOOL ok = WriteFile(AsHandle(handle_), data, static_cast<DWORD>(size), &written, nullptr);
  return ok && written == size;
}

void NamedPipeClient::CloseHandle() {
  ::CloseHandle(AsHandle(handle_));
}
