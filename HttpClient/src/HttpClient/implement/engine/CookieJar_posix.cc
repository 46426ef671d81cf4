#include "HttpClient/implement/engine/CookieJar.h"

const char* CookieFilePath() {
  return "./cookie";
}
