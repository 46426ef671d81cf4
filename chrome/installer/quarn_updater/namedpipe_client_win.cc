#include "chrome/installer/quarn_updater/namedpipe_client_platform.h"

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

std::string PlatformPipePath(const std::u16string& name) {
  return base::UTF16ToUTF8(FullPipeName(name));
}

PipeConnectResult ConnectPipe(const std::u16string& name, intptr_t* pipe) {
  const std::u16string full_name = FullPipeName(name);
  const wchar_t* path = reinterpret_cast<const wchar_t*>(full_name.c_str());
  // Waits at most for the time-out the server gave when it made the pipe; fails at once when
  // there is no pipe of that name.
  if (!WaitNamedPipeW(path, NMPWAIT_USE_DEFAULT_WAIT)) {
    return PipeConnectResult::kNoInstance;
  }
  // Another client may take the free instance between the wait and the open; that shows as a
  // failed open, and the notification is skipped.
  HANDLE opened = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (opened == INVALID_HANDLE_VALUE) {
    return PipeConnectResult::kOpenFailed;
  }
  *pipe = reinterpret_cast<intptr_t>(opened);
  return PipeConnectResult::kConnected;
}

bool WritePipeBlock(intptr_t pipe, const char* data, size_t size) {
  if (size > std::numeric_limits<DWORD>::max()) {
    return false;
  }
  DWORD written = 0;
  const BOOL ok = WriteFile(AsHandle(pipe), data, static_cast<DWORD>(size), &written, nullptr);
  return ok && written == size;
}

void ClosePipe(intptr_t pipe) {
  CloseHandle(AsHandle(pipe));
}
