/*
 * Names the cookie file relative to whatever directory is current when it is opened.
 */
#include "HttpClient/implement/CookieJar.h"

const char* CookieFilePath() {
  return "./cookie";
}
