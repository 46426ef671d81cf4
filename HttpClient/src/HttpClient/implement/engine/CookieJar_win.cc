// First: through libcurl it brings winsock2.h, which must come before any windows.h.
#include "HttpClient/implement/engine/CookieJar.h"

const char* CookieFilePath() {
  return ".\\cookie";
}
