// First: through libcurl it brings winsock2.h, which must come before windows.h.
#include "HttpClient/implement/HttpRequestImpl.h"

#include <windows.h>

#include <string>

const char* CookieFilePath() {
  return ".\\cookie";
}

bool EnsureCookieFile(std::string* error) {
  // CREATE_NEW: an existing file is never opened, so it is neither truncated nor replaced;
  // libcurl then rewrites it. A new file takes the permissions that the directory passes on.
  const HANDLE file = CreateFileW(L".\\cookie", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS)
      return true;
    if (error)
      *error = "CreateFileW failed, error " + std::to_string(code);
    return false;
  }
  CloseHandle(file);
  return true;
}
