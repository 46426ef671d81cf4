// Smoke test of the Windows dependencies: the static libcurl with Schannel, the winpthreads-based
// std::thread of the posix flavour of mingw-w64, and running under Wine. Fetches the URL in
// QUARN_SMOKE_URL on a second thread and exits 0 only if libcurl reports Schannel, the answer is
// 200 and the body equals QUARN_SMOKE_EXPECT.
#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

size_t AppendBody(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

struct Result {
  CURLcode code = CURLE_FAILED_INIT;
  long status = 0;
  std::string body;
};

// Blocking GET of |url|; owns its easy handle for the whole call.
Result Fetch(const std::string& url) {
  Result result;
  CURL* curl = curl_easy_init();
  if (!curl) {
    return result;
  }
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 20L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, AppendBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &result.body);
  result.code = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
  curl_easy_cleanup(curl);
  return result;
}

}  // namespace

int main() {
  const char* url = std::getenv("QUARN_SMOKE_URL");
  const char* expect = std::getenv("QUARN_SMOKE_EXPECT");
  if (!url || !expect) {
    std::fprintf(stderr, "curl_smoke: QUARN_SMOKE_URL and QUARN_SMOKE_EXPECT must be set\n");
    return 2;
  }
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    std::fprintf(stderr, "curl_smoke: curl_global_init failed\n");
    return 1;
  }
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  std::printf("curl_smoke: %s\n", curl_version());
  const bool schannel = info->ssl_version && std::strstr(info->ssl_version, "Schannel");

  Result result;
  std::thread worker([&result, url] { result = Fetch(url); });
  worker.join();
  curl_global_cleanup();

  if (!schannel) {
    std::fprintf(stderr, "curl_smoke: TLS back end is not Schannel\n");
    return 1;
  }
  if (result.code != CURLE_OK) {
    std::fprintf(stderr, "curl_smoke: GET %s failed: %s\n", url, curl_easy_strerror(result.code));
    return 1;
  }
  if (result.status != 200 || result.body != expect) {
    std::fprintf(stderr, "curl_smoke: GET %s answered %ld with body \"%s\", expected 200 \"%s\"\n",
                 url, result.status, result.body.c_str(), expect);
    return 1;
  }
  std::printf("curl_smoke: GET %s answered 200 with the expected body\n", url);
  return 0;
}
