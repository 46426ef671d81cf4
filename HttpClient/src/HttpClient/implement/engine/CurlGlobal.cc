#include "HttpClient/implement/engine/CurlGlobal.h"

#include <curl/curl.h>

#include <cstdint>
#include <mutex>

namespace {

std::mutex g_curl_global_mutex;
int32_t g_curl_global_count = 0;  // guarded by g_curl_global_mutex

}  // namespace

int AcquireCurlGlobal() {
  std::lock_guard<std::mutex> lock(g_curl_global_mutex);
  if (g_curl_global_count++ == 0)
    return static_cast<int>(curl_global_init(CURL_GLOBAL_ALL));
  return 0;
}

void ReleaseCurlGlobal() {
  std::lock_guard<std::mutex> lock(g_curl_global_mutex);
  if (g_curl_global_count > 0 && --g_curl_global_count == 0)
    curl_global_cleanup();
}
